#include "ui/mfc/dialog.h"

#include <QPointer>

#include "ui/mfc/data_exchange.h"
#include "ui/mfc/dialog_template.h"
#include "ui/mfc/dialog_window.h"

namespace mfc {

CDialog::CDialog(int templateId) : templateId_(templateId) {}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    const std::optional<DialogTemplate> t = loadDialogTemplate(templateId_);
    if (!t) return -1;
    window_ = std::make_unique<DialogWindow>(*t, [this](int id) { OnCommand(id); });
    if (OnInitDialog()) window_->focusFirstTabStop();
    const int result = window_->exec();
    window_.reset();
    return result;
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    if (!window_) return false;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.failed();
}

CWnd* CDialog::GetDlgItem(int id) const
{
    return window_ ? window_->control(id) : nullptr;
}

void CDialog::EndDialog(int result)
{
    if (window_) window_->done(result);
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int id)
{
    for (const CommandEntry& entry : GetCommandTable()) {
        if (entry.id == id) {
            (this->*entry.handler)();
            return;
        }
    }
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

} // namespace mfc
