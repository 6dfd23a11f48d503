#pragma once
// The application object: it owns the main dialog and runs it once; when the dialog closes,
// the program ends.

#include "ui/main_dialog.h"
#include "ui/mfc/win_app.h"

class CConverterApp : public mfc::CWinApp {
public:
    CConverterApp() = default;
    bool InitInstance() override;

private:
    CMainDialog mainDialog;
};
