/*
 * window_ exists only while DoModal runs; at other times UpdateData returns false and EndDialog
 * does nothing. DoModal connects the handlers before OnInitDialog, then blocks in exec until
 * EndDialog finishes the window. OnOK and OnCancel can be reached from the window's own callbacks
 * as well as from buttons.
 */
#include "ui/mfc/dialog.h"

#include <QAbstractButton>
#include <algorithm>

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
    window_ = std::make_unique<DialogWindow>(
        *t, GetSafeOwner(), [this] { OnOK(); }, [this] { OnCancel(); });
    const std::span<const CommandEntry> table = GetCommandTable();
    for (const CommandEntry& entry : table)
        connectCommand(entry.id, entry.handler);
    for (const CommandEntry& own :
         {CommandEntry{IDOK, &CDialog::OnOK}, CommandEntry{IDCANCEL, &CDialog::OnCancel}}) {
        // An id the table already handles is skipped, since a second connection would run both
        // handlers on one click.
        if (std::none_of(table.begin(), table.end(),
                         [&](const CommandEntry& e) { return e.id == own.id; }))
            connectCommand(own.id, own.handler);
    }
    if (OnInitDialog()) window_->focusFirstTabStop();
    const int result = window_->exec();
    window_.reset();
    return result;
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    if (!window_) return false;
    // Each exchange gets a new object, so an earlier failure does not block the next attempt.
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
    // A failed exchange leaves the dialog open for the user to correct the field.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::connectCommand(int id, CommandHandler handler)
{
    if (QAbstractButton* button = window_->button(id)) {
        // With the window as context object, the connection ends when the window is destroyed. The
        // handler is called on this, which must be of the class the table entry was made from.
        QObject::connect(button, &QAbstractButton::clicked, window_.get(),
                         [this, handler] { (this->*handler)(); });
    }
}

} // namespace mfc
