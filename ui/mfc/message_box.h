#pragma once
// The library's message box: modal, without an owner window, captioned with the application
// title. A box of type MB_OK or MB_OKCANCEL without an icon of its own gets the exclamation icon.

#include "ui/mfc/afx.h"

namespace mfc {

// Returns IDOK, or IDCANCEL when an MB_OKCANCEL box is cancelled.
int AfxMessageBox(const CString& text, unsigned type = MB_OK);

} // namespace mfc
