#pragma once
// The application object: one per program. AfxWinMain is the framework's start-up: it gives the
// windows the program file's icon and calls InitInstance; when that returns false the program
// ends. The Qt application object must exist before AfxWinMain runs (and before any window).

#include "ui/mfc/afx.h"

namespace mfc {

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() { return true; }
};

// The one application object, or nullptr.
CWinApp* AfxGetApp();

// The application title, the caption of message boxes: the application's display name, which
// is the program file's name without directory where the program has set none.
CString AfxGetAppTitle();

// Runs the one application object; returns the program's exit status.
int AfxWinMain();

} // namespace mfc
