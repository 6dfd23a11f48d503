#pragma once
// A window or control as the dialog code sees it: enabled state, text and focus by the library's
// names. Holds the Qt widget weakly, so a CWnd outliving its window does nothing.

#include <QPointer>
#include <QWidget>

#include "ui/mfc/afx.h"

namespace mfc {

class CWnd {
public:
    CWnd() = default;
    explicit CWnd(QWidget* widget) : widget_(widget) {}

    QWidget* widget() const { return widget_; }

    void EnableWindow(bool enable);
    // Multi-line edit fields take and give lines ended by CR LF.
    void SetWindowText(const CString& text);
    CString GetWindowText() const;
    void SetFocus();
    // From now on a file dropped on the control (a drop carrying one local file, as file
    // managers send it) puts the file's local path in it; a drop of anything else is refused.
    void DragAcceptFiles();

private:
    QPointer<QWidget> widget_;
};

// The window that a new message box or dialog belongs to: the topmost modal dialog that is
// running, or none. An owned window opens centred over its owner, is modal to it and has no
// taskbar entry of its own.
QWidget* GetSafeOwner();

} // namespace mfc
