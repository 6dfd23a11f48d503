// The dialog program. It reads no arguments: Qt is given only the program's name, so not even
// Qt's own options are taken from the command line. Qt's application object comes first, since
// no window can exist before it; then the one application object of the program.

#include <QApplication>

#include "ui/converter_app.h"

int main(int, char** argv)
{
    char fallbackName[] = "tesselin";
    int qtArgc = 1;
    char* qtArgv[] = {argv && argv[0] ? argv[0] : fallbackName, nullptr};
    QApplication qtApp(qtArgc, qtArgv);
    // The name on the title bar, the taskbar and every box, as the launcher entry has it.
    QApplication::setApplicationDisplayName(QStringLiteral("Tesselin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tesselin"));
    CConverterApp theApp;
    return mfc::AfxWinMain();
}
