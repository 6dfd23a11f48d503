#pragma once
// The library's message box as the program uses it: modal, with one OK button and the
// exclamation icon, captioned with the application title, owned by the running dialog.

#include "ui/mfc/afx.h"

namespace mfc {

// Returns when the user has closed the box.
void AfxMessageBox(const CString& text);

} // namespace mfc
