#include "ui/mfc/win_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

namespace mfc {
namespace {

CWinApp* theApp = nullptr;

// The program file's icon: its first icon group.
QIcon programFileIcon()
{
    const QStringList groups = QDir(QStringLiteral(":/icon")).entryList(QDir::Files, QDir::Name);
    return groups.isEmpty() ? QIcon() : QIcon(QStringLiteral(":/icon/") + groups.front());
}

} // namespace

CWinApp::CWinApp()
{
    Q_ASSERT(!theApp);
    theApp = this;
}

CWinApp::~CWinApp()
{
    if (theApp == this) theApp = nullptr;
}

CWinApp* AfxGetApp()
{
    return theApp;
}

CString AfxGetAppTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    QApplication::setWindowIcon(programFileIcon());
    if (!app->InitInstance()) return 0;
    return QApplication::exec();
}

} // namespace mfc
