#pragma once
// What the dialog program does before anything else: make sure that the standard descriptors
// are open, then create Qt's application object on the display, or say in one line why it
// cannot.

#include <QApplication>
#include <memory>

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that none of the
// program's own files takes a standard stream's number: with standard output closed, the
// display connection would become descriptor 1 and receive the rejected bytes.
void openClosedStandardDescriptors();

// Qt's application object on the display. Where no display can be opened (no DISPLAY, a bad
// one), prints "tesselin: cannot open the display ...; tesselin-cli does the same jobs" on
// standard error and ends the process with status 1. argc and argv must outlive the object.
std::unique_ptr<QApplication> openApplication(int& argc, char** argv);
