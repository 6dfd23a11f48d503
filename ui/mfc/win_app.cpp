#include "ui/mfc/win_app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

namespace mfc {
namespace {

CWinApp* theApp = nullptr;

CString programFileTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The program file's icon: its first icon group.
QIcon programFileIcon()
{
    const QStringList groups = QDir(QStringLiteral(":/icon")).entryList(QDir::Files, QDir::Name);
    return groups.isEmpty() ? QIcon() : QIcon(QStringLiteral(":/icon/") + groups.front());
}

} // namespace

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(appName ? QString::fromUtf8(appName) : QString()), named_(appName != nullptr)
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
    return theApp ? theApp->title() : programFileTitle();
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    if (!app->named_) app->m_pszAppName = programFileTitle();
    QApplication::setWindowIcon(programFileIcon());
    if (!app->InitInstance()) return app->ExitInstance();
    QApplication::exec();
    return app->ExitInstance();
}

} // namespace mfc
