/*
 * Blocks in the main dialog until it closes, then returns false.
 */
#include "ui/converter_app.h"

bool CConverterApp::InitInstance()
{
    mainDialog.DoModal();
    return false;
}
