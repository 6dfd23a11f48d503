#pragma once
// The small part of the dialog class library's vocabulary that the program uses, over Qt.

#include <QString>

namespace mfc {

// The text type of the dialogs' members.
using CString = QString;

// Command ids of the closing buttons and the results of DoModal.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

} // namespace mfc
