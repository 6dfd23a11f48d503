/*
 * Composes resource paths and loads pixmaps and icons from them.
 */
#include "ui/mfc/pictures.h"

#include <QDir>
#include <QFile>

namespace mfc {

QPixmap loadBitmap(const CString& name, qreal devicePixelRatio)
{
    if (name.isEmpty()) return {};
    const QString path = QStringLiteral(":/bitmap/") + name;
    if (devicePixelRatio > 1 && QFile::exists(path + QStringLiteral("@2x"))) {
        QPixmap sharp(path + QStringLiteral("@2x"));
        // At ratio 2, a picture 64 pixels wide covers 32 logical pixels.
        sharp.setDevicePixelRatio(2);
        return sharp;
    }
    return QPixmap(path);
}

QIcon loadIconGroup(const CString& id)
{
    const QDir group(QStringLiteral(":/icon/") + id);
    QIcon icon;
    for (const QString& size : group.entryList(QDir::Files))
        icon.addFile(group.filePath(size));
    return icon;
}

QIcon programFileIcon()
{
    // Sorting by name fixes which group is first; names compare as text, so "10" comes before "2".
    const QStringList groups = QDir(QStringLiteral(":/icon")).entryList(QDir::Dirs, QDir::Name);
    return groups.isEmpty() ? QIcon() : loadIconGroup(groups.front());
}

} // namespace mfc
