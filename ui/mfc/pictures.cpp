/*
 * Finds the program's pictures by name in the Qt resources and hands them out as pixmaps and
 * icons. Nothing is kept between calls, and a missing bitmap or icon group gives a null result
 * rather than an error. The warning icon alone asks the desktop theme first and falls back to an
 * icon engine that renders an SVG on demand.
 */
#include "ui/mfc/pictures.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace mfc {

QPixmap loadBitmap(const CString& name, qreal devicePixelRatio)
{
    if (name.isEmpty()) return {};
    const QString path = QStringLiteral(":/bitmap/") + name;
    if (devicePixelRatio > 1 && QFile::exists(path + QStringLiteral("@2x"))) {
        QPixmap sharp(path + QStringLiteral("@2x"));
        // A 96 by 64 pixel picture then covers 48 by 32 logical pixels, also on a screen of ratio
        // 1.5.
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
    // Sorted by name as text, so a group "10" comes before "9".
    const QStringList groups = QDir(QStringLiteral(":/icon")).entryList(QDir::Dirs, QDir::Name);
    return groups.isEmpty() ? QIcon() : loadIconGroup(groups.front());
}

} // namespace mfc

namespace mfc {

namespace {

// An icon drawn from an SVG picture at whatever size and resolution it is asked for.
class DrawnIcon final : public QIconEngine {
public:
    explicit DrawnIcon(const QString& svg) : svg_(svg) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        QSvgRenderer(svg_).render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new DrawnIcon(svg_); }

private:
    QString svg_;
};

} // namespace

QIcon warningIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("dialog-warning"));
    if (!themed.isNull()) return themed;
    // QIcon takes ownership of the engine.
    return QIcon(new DrawnIcon(QStringLiteral(":/icon/warning.svg")));
}

} // namespace mfc
