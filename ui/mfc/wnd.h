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

private:
    QPointer<QWidget> widget_;
};

} // namespace mfc
