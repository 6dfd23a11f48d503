/*
 * Stores the starting path before InitInstance blocks in the modal dialog.
 */
#include "ui/converter_app.h"

CConverterApp::CConverterApp(const mfc::CString& initialInput)
{
    mainDialog.setInitialInputPath(initialInput);
}

bool CConverterApp::InitInstance()
{
    mainDialog.DoModal();
    return false;
}
