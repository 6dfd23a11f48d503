#pragma once
// The application object: it owns the main dialog and runs it once; when the dialog closes,
// the program ends.

#include "ui/main_dialog.h"
#include "ui/mfc/win_app.h"

class CConverterApp : public mfc::CWinApp {
public:
    // The input field of the main dialog opens with initialInput (empty: no file).
    explicit CConverterApp(const mfc::CString& initialInput = {});
    bool InitInstance() override;

private:
    CMainDialog mainDialog;
};
