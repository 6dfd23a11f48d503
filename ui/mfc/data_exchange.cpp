/*
 * The exchange functions share their state through one CDataExchange: the direction, the last
 * prepared control and the failure flag. A DDX step prepares its control and then moves the value
 * one way or the other; bad input shows a message and calls Fail. A DDV check prepares nothing, so
 * it must directly follow the exchange of its value, or Fail would focus the wrong control.
 */
#include "ui/mfc/data_exchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/mfc/dialog.h"
#include "ui/mfc/dialog_window.h"
#include "ui/mfc/message_box.h"

namespace mfc {

CWnd* CDataExchange::PrepareCtrl(int id)
{
    // A missing control is stored as null too, so a later Fail cannot focus the control of an
    // earlier step.
    lastControl_ = m_pDlgWnd->GetDlgItem(id);
    lastIsEdit_ = false;
    return lastControl_;
}

CWnd* CDataExchange::PrepareEditCtrl(int id)
{
    lastControl_ = m_pDlgWnd->GetDlgItem(id);
    lastIsEdit_ = true;
    return lastControl_;
}

void CDataExchange::Fail()
{
    // The flag is set before the early returns, so the exchange stops even with no control to
    // focus.
    failed_ = true;
    if (!lastControl_ || !lastControl_->widget()) return;
    lastControl_->SetFocus();
    if (!lastIsEdit_) return;
    if (auto* edit = qobject_cast<QLineEdit*>(lastControl_->widget())) {
        edit->selectAll();
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(lastControl_->widget())) {
        multi->selectAll();
    }
}

void DDX_Radio(CDataExchange* pDX, int firstId, std::int16_t& value)
{
    if (pDX->failed() || !pDX->PrepareCtrl(firstId)) return;
    const std::vector<QAbstractButton*> buttons = pDX->m_pDlgWnd->window()->radioGroup(firstId);
    if (pDX->m_bSaveAndValidate) {
        // Set first, so that a group with no checked button, or with no buttons at all, ends as
        // -1.
        value = -1;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                value = static_cast<std::int16_t>(i);
                break;
            }
        }
        return;
    }
    // An exclusive group cannot uncheck its last checked button; lift that while loading.
    QButtonGroup* group = buttons.empty() ? nullptr : buttons.front()->group();
    const bool exclusive = group && group->exclusive();
    if (group) group->setExclusive(false);
    // With value 1 the second button is checked and the others cleared; -1 matches no index and
    // clears them all.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(static_cast<int>(i) == value);
    if (group) group->setExclusive(exclusive);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    if (pDX->failed()) return;
    CWnd* control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    if (pDX->m_bSaveAndValidate) {
        value = control->GetWindowText();
    } else {
        control->SetWindowText(value);
    }
}

// Trims the ends, skips one plus sign, then builds the number digit by digit: " +80 " becomes
// "+80", then 8, then 80. *value is written only on success.
bool parseUnsigned16(const CString& text, std::uint16_t* value)
{
    qsizetype i = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (i < end && blank(text[i]))
        ++i;
    while (end > i && blank(text[end - 1]))
        --end;
    if (i < end && text[i] == QLatin1Char('+')) ++i;
    // Catches empty text, blanks alone and a lone plus sign.
    if (i == end) return false;
    unsigned long number = 0;
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        number = number * 10 + static_cast<unsigned long>(c.unicode() - '0');
        // Testing after each digit stops overflow however long the text is: number is at most
        // 65535 before a step, so it cannot pass 655359.
        if (number > 0xFFFF) return false;
    }
    *value = static_cast<std::uint16_t>(number);
    return true;
}

void DDX_Text(CDataExchange* pDX, int id, std::uint16_t& value)
{
    if (pDX->failed()) return;
    CWnd* control = pDX->PrepareEditCtrl(id);
    if (!control) return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(QString::number(value));
        return;
    }
    // Parsing into a local keeps the member's old value when the text is rejected.
    std::uint16_t parsed = 0;
    if (!parseUnsigned16(control->GetWindowText(), &parsed)) {
        // The message comes before Fail, so the field gets the focus after the box has closed.
        AfxMessageBox(QStringLiteral("Please enter an integer."));
        pDX->Fail();
        return;
    }
    value = parsed;
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minValue, unsigned maxValue)
{
    // Loading is not checked, so an out-of-range member can still be displayed.
    if (pDX->failed() || !pDX->m_bSaveAndValidate) return;
    if (value >= minValue && value <= maxValue) return;
    AfxMessageBox(
        QStringLiteral("Please enter an integer between %1 and %2.").arg(minValue).arg(maxValue));
    pDX->Fail();
}

} // namespace mfc
