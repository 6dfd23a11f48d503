#pragma once
// The library's message box as the program uses it: modal, with one OK button and the
// exclamation icon, captioned with the application title, owned by the running dialog.

#include "ui/mfc/afx.h"

namespace mfc {

// Returns when the user has closed the box. A box with details also offers "Show Details...",
// which shows them below the text.
void AfxMessageBox(const CString& text, const CString& details = {});

} // namespace mfc
