#pragma once
// Runs a dialog as the program does, with DoModal, and a test script inside its modal loop.

#include <functional>

#include "modal_answerer.h"
#include "ui/mfc/dialog.h"
#include "ui/mfc/dialog_window.h"

// DoModal's result when the script ended with the dialog still open (the session closes it).
constexpr int kLeftOpen = -100;

// Runs dialog.DoModal(); once the window is shown and active, runs script(window) and returns
// the dialog's result, or kLeftOpen.
int runModal(mfc::CDialog& dialog, ModalAnswerer& answerer,
             const std::function<void(mfc::DialogWindow*)>& script);

// Helpers that act as a user on a control of the window.
QWidget* controlWidget(mfc::DialogWindow* window, int id);
void clickControl(mfc::DialogWindow* window, int id);
// Clicks into the field, selects its text and types the new text over it.
void typeInto(mfc::DialogWindow* window, int id, const QString& text);
