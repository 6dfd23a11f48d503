#pragma once
// The field exchange: DoDataExchange moves each field between a control and a member, in one
// order for both directions. In the save direction the first field that fails shows its prompt,
// gets the focus with its text selected, and every later step of the exchange does nothing.

#include <cstdint>

#include "ui/mfc/afx.h"

namespace mfc {

class CDialog;
class CWnd;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate)
    {
    }

    CDialog* const m_pDlgWnd;
    const bool m_bSaveAndValidate;

    // The control the following checks speak about; nullptr when the dialog has no such control.
    CWnd* PrepareCtrl(int id);
    CWnd* PrepareEditCtrl(int id);
    // Stops the exchange: focuses the last prepared control and selects an edit field's text.
    void Fail();
    bool failed() const { return failed_; }

private:
    CWnd* lastControl_ = nullptr;
    bool lastIsEdit_ = false;
    bool failed_ = false;
};

// The index of the checked radio button in the group that starts at firstId (-1 when none is).
void DDX_Radio(CDataExchange* pDX, int firstId, std::int16_t& value);
// A text field as typed, nothing trimmed.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// An unsigned decimal number 0 to 65535; blanks and tabs around it, and a plus sign, are allowed.
// Anything else fails with "Please enter an integer.".
void DDX_Text(CDataExchange* pDX, int id, std::uint16_t& value);
// Save direction only: fails with "Please enter an integer between %1 and %2." out of range.
void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minValue, unsigned maxValue);

// The number rule of DDX_Text for unsigned 16-bit members; false when the text is no such number.
bool parseUnsigned16(const CString& text, std::uint16_t* value);

} // namespace mfc
