#include "ui/mfc/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace mfc {

void CWnd::EnableWindow(bool enable)
{
    if (widget_) widget_->setEnabled(enable);
}

void CWnd::SetWindowText(const CString& text)
{
    if (!widget_) return;
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        edit->setText(text);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(widget_)) {
        multi->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget_)) {
        group->setTitle(text);
    } else {
        widget_->setWindowTitle(text);
    }
}

CString CWnd::GetWindowText() const
{
    if (!widget_) return {};
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) return edit->text();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(widget_))
        return multi->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget_)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget_)) return group->title();
    return widget_->windowTitle();
}

QWidget* GetSafeOwner()
{
    return QApplication::activeModalWidget();
}

void CWnd::SetFocus()
{
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

} // namespace mfc
