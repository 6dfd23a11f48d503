#pragma once
// A modal dialog built from a template: DoModal creates the window, runs OnInitDialog, runs the
// window until EndDialog and destroys it again; the object and its members live on. When the
// window is made, each entry of the object's static command table connects its control's click
// to its handler; buttons 1 and 2 that the table leaves out go to OnOK and OnCancel.

#include <memory>
#include <span>

#include "ui/mfc/afx.h"
#include "ui/mfc/wnd.h"

namespace mfc {

class CDataExchange;
class CDialog;
class DialogWindow;

// One entry of a command table: the control id and the handler its click runs.
using CommandHandler = void (CDialog::*)();
struct CommandEntry {
    int id;
    CommandHandler handler;
};

// A handler of a class derived from CDialog, as a table entry's handler.
template <class Dialog> constexpr CommandHandler commandHandler(void (Dialog::*handler)())
{
    return static_cast<CommandHandler>(handler);
}

class CDialog {
public:
    explicit CDialog(int templateId);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog; returns the id given to EndDialog, or -1 when the template is missing.
    virtual int DoModal();

    // The window while DoModal runs, else nullptr.
    DialogWindow* window() const { return window_.get(); }

    // Runs DoDataExchange in the save direction (TRUE) or the load direction (FALSE); false when
    // a field failed, after the prompt has been shown and the field focused.
    bool UpdateData(bool saveAndValidate = true);

    // The control with this id, or nullptr when there is none (or no window).
    CWnd* GetDlgItem(int id) const;

    void EndDialog(int result);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Fills the controls from the members; true lets the focus go to the first tab stop.
    virtual bool OnInitDialog();
    virtual void OnOK();     // command 1: exchange, and close with IDOK only if it succeeded
    virtual void OnCancel(); // command 2: close with IDCANCEL without reading the fields
    virtual std::span<const CommandEntry> GetCommandTable() const { return {}; }

private:
    void connectCommand(int id, CommandHandler handler);

    int templateId_;
    std::unique_ptr<DialogWindow> window_;
};

} // namespace mfc
