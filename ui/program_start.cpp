#include "ui/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// What Qt says while the application object is made: held back, so that a display that cannot
// be opened gives one line of the program's own instead of Qt's explanations.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

std::vector<HeldMessage> heldMessages;
QtMessageHandler previousHandler = nullptr;

void cannotOpenTheDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        std::fputs("tesselin: cannot open the display (DISPLAY is not set); tesselin-cli does "
                   "the same jobs\n",
                   stderr);
    } else {
        std::fprintf(stderr,
                     "tesselin: cannot open the display \"%s\"; tesselin-cli does the same jobs\n",
                     display.constData());
    }
    std::fflush(stderr);
    // Qt is half made: end here, without running destructors over it.
    std::_Exit(1);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt's last word when no platform plugin could be started on a display.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin")))
        cannotOpenTheDisplay();
    if (type == QtFatalMsg) {
        if (previousHandler) previousHandler(type, context, text);
        return;
    }
    heldMessages.push_back({type, QByteArray(context.category), text});
}

} // namespace

std::unique_ptr<QApplication> openApplication(int& argc, char** argv)
{
    previousHandler = qInstallMessageHandler(holdMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    // The display is open: whatever Qt said on the way is said now, as it would have been.
    for (const HeldMessage& m : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (previousHandler) previousHandler(m.type, context, m.text);
    }
    heldMessages.clear();
    return app;
}
