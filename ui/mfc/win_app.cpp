/*
 * Registers the single CWinApp through its constructor and starts the program with it, so that
 * object must exist before AfxWinMain runs.
 */
#include "ui/mfc/win_app.h"

#include <QApplication>

#include "ui/mfc/pictures.h"

namespace mfc {
namespace {

CWinApp* theApp = nullptr;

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
    return QGuiApplication::applicationDisplayName();
}

int AfxWinMain()
{
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    QApplication::setWindowIcon(programFileIcon());
    // A false result skips the event loop and still exits with status 0.
    if (!app->InitInstance()) return 0;
    return QApplication::exec();
}

} // namespace mfc
