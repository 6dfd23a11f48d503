#pragma once
// The About box (template 100): the icon, the version line, the credit and the help text.

#include "ui/mfc/dialog.h"

class CAboutDialog : public mfc::CDialog {
public:
    CAboutDialog();

    // The help text shown in the box: 486 characters, lines ended by CR LF.
    static mfc::CString helpText();

protected:
    bool OnInitDialog() override;
};
