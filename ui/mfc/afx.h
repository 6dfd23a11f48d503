#pragma once
// The small part of the dialog class library's vocabulary that the program uses, over Qt.

#include <QString>

namespace mfc {

// The text type of the dialogs' members.
using CString = QString;

// Command ids of the closing buttons and the results of DoModal.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Message box types.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONASTERISK = 0x0040;
constexpr unsigned MB_ICONMASK = 0x00F0;
constexpr unsigned MB_TYPEMASK = 0x000F;

} // namespace mfc
