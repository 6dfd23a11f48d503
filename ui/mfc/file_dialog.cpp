#include "ui/mfc/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/mfc/wnd.h"

namespace mfc {

QStringList nameFiltersFromFilterString(const CString& filter)
{
    const QStringList pieces = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    // Pairs end at the first empty description: the closing "||".
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString description = pieces[i].trimmed();
        if (description.isEmpty()) break;
        QStringList patterns;
        for (const QString& p : pieces[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        nameFilters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return nameFilters;
}

namespace {

// Qt's own file dialog keeps its history, last folder and layout in the user's settings. The
// program keeps no settings, so that file goes to a directory of the process's own, removed
// when the program ends, and every start begins afresh.
void keepFileDialogSettingsPrivate()
{
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tesselin-settings-XXXXXX"));
    static bool redirected = false;
    if (redirected || !scratch.isValid()) return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
    redirected = true;
}

} // namespace

CFileDialog::CFileDialog(bool openFileDialog, const char* defaultExt, const char* filter)
    : open_(openFileDialog), defaultExt_(QString::fromUtf8(defaultExt)),
      filter_(QString::fromUtf8(filter))
{
}

int CFileDialog::DoModal()
{
    keepFileDialogSettingsPrivate();
    QWidget* owner = GetSafeOwner();
    QFileDialog dialog(owner);
    if (owner) dialog.setWindowModality(Qt::WindowModal);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setWindowTitle(open_ ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setDefaultSuffix(defaultExt_);
    const QStringList nameFilters = nameFiltersFromFilterString(filter_);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters.front());
    }
    // The dialog opens in the current folder; the folder of a confirmed file becomes the
    // current one: the program never asks the dialog to keep the working directory.
    dialog.setDirectory(QDir::currentPath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    pathName_ = QDir::toNativeSeparators(dialog.selectedFiles().front());
    QDir::setCurrent(QFileInfo(pathName_).absolutePath());
    return IDOK;
}

} // namespace mfc
