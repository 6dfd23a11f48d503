// The dialog program: `tesselin [FILE]`. FILE, as a launcher's "Open with" gives it, fills the
// input field; there are no options. Qt is given only the program's name, so not even Qt's own
// options are taken from the command line. The standard descriptors are made safe
// first, and the temporary files of a run are removed when a signal ends the program; then the
// platform theme that gives the desktop's own file dialog is named; then Qt's application
// object, since no window can exist before it; then the one application object of the program.

#include <QFile>
#include <cstdio>

#include "engine/io/process_guard.h"
#include "ui/converter_app.h"
#include "ui/desktop_theme.h"
#include "ui/program_start.h"

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fputs("usage: tesselin [FILE]\n", stderr);
        return 2;
    }
    // With standard output closed, the display connection would become descriptor 1 and
    // receive the rejected bytes.
    tesselin::openClosedStandardDescriptors();
    tesselin::removeTemporariesOnSignals();
    chooseDesktopTheme();
    char fallbackName[] = "tesselin";
    int qtArgc = 1;
    char* qtArgv[] = {argv && argv[0] ? argv[0] : fallbackName, nullptr};
    const std::unique_ptr<QApplication> qtApp = openApplication(qtArgc, qtArgv);
    // The name on the title bar, the taskbar and every box, as the launcher entry has it.
    QApplication::setApplicationDisplayName(QStringLiteral("Tesselin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tesselin"));
    CConverterApp theApp(argc == 2 ? QFile::decodeName(argv[1]) : QString());
    return mfc::AfxWinMain();
}
