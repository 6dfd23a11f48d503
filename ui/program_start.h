#pragma once
// The dialog program's start: Qt's application object on the display, or one line that says
// why there is none.

#include <QApplication>
#include <memory>

// Qt's application object on the display. Where no display can be opened (no DISPLAY, a bad
// one), prints "tesselin: cannot open the display ...; tesselin-cli does the same jobs" on
// standard error and ends the process with status 1. argc and argv must outlive the object.
std::unique_ptr<QApplication> openApplication(int& argc, char** argv);
