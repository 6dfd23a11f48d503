#pragma once
// The application object: one per program. AfxWinMain is the framework's start-up: it takes the
// application title from the program file's name, gives the windows the program file's icon,
// calls InitInstance, and when that returns false calls ExitInstance and ends the program.
// The Qt application object must exist before AfxWinMain runs (and before any window).

#include "ui/mfc/afx.h"

namespace mfc {

class CWinApp {
public:
    // Without a name the title is the program file's name without directory and extension.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    const CString& title() const { return m_pszAppName; }

private:
    friend int AfxWinMain();
    CString m_pszAppName;
    bool named_;
};

// The one application object, or nullptr.
CWinApp* AfxGetApp();

// The caption of message boxes: the application's title, or before there is an application
// object, the program file's name without directory and extension.
CString AfxGetAppTitle();

// Runs the one application object; returns the program's exit status.
int AfxWinMain();

} // namespace mfc
