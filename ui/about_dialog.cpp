/*
 * Fills the help control from an embedded Latin-1 text once the base class has loaded the fields;
 * a resource that cannot be opened gives an empty text.
 */
#include "ui/about_dialog.h"

#include <QFile>

#include "ui/resource_ids.h"

using namespace mfc;

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX) {}

CString CAboutDialog::helpText()
{
    QFile file(QStringLiteral(":/text/help"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll());
}

bool CAboutDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (CWnd* text = GetDlgItem(IDC_HELP_TEXT)) text->SetWindowText(helpText());
    return true;
}
