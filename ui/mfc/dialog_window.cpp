#include "ui/mfc/dialog_window.h"

#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ui/mfc/dialog_units.h"
#include "ui/mfc/multi_line_edit.h"
#include "ui/mfc/owner_draw_button.h"

namespace mfc {
namespace {

Qt::WindowFlags flagsForStyle(unsigned style)
{
    Qt::WindowFlags flags = (style & kOverlapped) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (style & kCaption) flags |= Qt::WindowTitleHint;
    if (style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (style & kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

Qt::FocusPolicy focusPolicyFor(unsigned style)
{
    return (style & kTabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

DialogWindow::DialogWindow(const DialogTemplate& t, CommandHandler onCommand)
    : QDialog(nullptr, flagsForStyle(t.style)), onCommand_(std::move(onCommand))
{
    setWindowTitle(t.caption);
    setFont(dialogFont(t.fontFace, t.fontPoints));
    const DialogBaseUnits base = dialogBaseUnits(font());

    // The template's rectangle is the window's place on the screen and the size of its inside.
    const QRect frame = mapDialogRect(t.rect, base);
    move(frame.topLeft());
    setFixedSize(frame.size());

    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& c : t.controls) {
        QWidget* widget = createControl(c, base);
        controls_.push_back({c.id, c.style, c.kind, CWnd(widget)});
        if (c.style & kDisabled) widget->setEnabled(false);
        if (c.kind == ControlKind::PushButton && (c.style & kDefault)) defaultId_ = c.id;
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    // Group boxes only frame their neighbours: they lie beneath them and let clicks through.
    for (Control& c : controls_) {
        if (c.kind == ControlKind::GroupBox) c.wnd.widget()->lower();
    }
    buildRadioGroups();
}

QWidget* DialogWindow::createControl(const ControlTemplate& c, const DialogBaseUnits& base)
{
    QWidget* widget = nullptr;
    const int id = c.id;
    switch (c.kind) {
    case ControlKind::Edit:
        if (c.style & kMultiLine) {
            auto* edit = new MultiLineEdit(this);
            edit->setReadOnly(c.style & kReadOnly);
            edit->setLineWrapMode((c.style & kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
            edit->setVerticalScrollBarPolicy((c.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(c.style & kBorder)) edit->setFrameShape(QFrame::NoFrame);
            edit->setPlainText(c.text);
            widget = edit;
        } else {
            auto* edit = new QLineEdit(c.text, this);
            edit->setFrame(c.style & kBorder);
            edit->setReadOnly(c.style & kReadOnly);
            widget = edit;
        }
        widget->setFocusPolicy(focusPolicyFor(c.style));
        break;
    case ControlKind::PushButton:
        if (c.style & kOwnerDraw) {
            auto* button = new OwnerDrawButton(this);
            button->setText(c.text);
            widget = button;
        } else {
            auto* button = new QPushButton(c.text, this);
            // The dialog, not Qt, decides what Enter presses; only the template's default button
            // looks like one.
            button->setAutoDefault(false);
            button->setDefault(c.style & kDefault);
            widget = button;
        }
        widget->setFocusPolicy(focusPolicyFor(c.style));
        connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this,
                [this, id] { onCommand_(id); });
        break;
    case ControlKind::RadioButton: {
        auto* button = new QRadioButton(c.text, this);
        button->setAutoExclusive(false); // the radio groups below do it
        widget = button;
        widget->setFocusPolicy(focusPolicyFor(c.style));
        connect(button, &QAbstractButton::clicked, this, [this, id] { onCommand_(id); });
        break;
    }
    case ControlKind::Static: {
        auto* label = new QLabel(c.text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignTop | ((c.style & kRight) ? Qt::AlignRight : Qt::AlignLeft));
        widget = label;
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(c.text, this);
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        const QIcon icon(QStringLiteral(":/icon/%1").arg(c.text));
        label->setPixmap(icon.pixmap(32, 32));
        widget = label;
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    }
    }
    QRect rect = mapDialogRect(c.rect, base);
    if (c.kind == ControlKind::Icon)
        rect.setSize(QSize(32, 32)); // an icon control takes the icon's size
    widget->setGeometry(rect);
    return widget;
}

void DialogWindow::buildRadioGroups()
{
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (!(controls_[i].style & kGroup) && i != 0) continue;
        QButtonGroup* group = nullptr;
        for (std::size_t j = i; j < controls_.size(); ++j) {
            if (j != i && (controls_[j].style & kGroup)) break;
            if (controls_[j].kind != ControlKind::RadioButton || !(controls_[j].style & kAuto))
                continue;
            if (!group) group = new QButtonGroup(this);
            group->addButton(static_cast<QAbstractButton*>(controls_[j].wnd.widget()));
        }
    }
}

CWnd* DialogWindow::control(int id)
{
    for (Control& c : controls_) {
        if (c.id == id && id != -1) return &c.wnd;
    }
    return nullptr;
}

std::vector<QAbstractButton*> DialogWindow::radioGroup(int firstId) const
{
    std::vector<QAbstractButton*> buttons;
    std::size_t i = 0;
    while (i < controls_.size() && controls_[i].id != firstId)
        ++i;
    for (std::size_t j = i; j < controls_.size(); ++j) {
        if (j != i && (controls_[j].style & kGroup)) break;
        if (controls_[j].kind == ControlKind::RadioButton)
            buttons.push_back(static_cast<QAbstractButton*>(controls_[j].wnd.widget()));
    }
    return buttons;
}

void DialogWindow::focusFirstTabStop()
{
    for (Control& c : controls_) {
        QWidget* w = c.wnd.widget();
        if ((c.style & kTabStop) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter presses the push button that has the focus, else the default button; a dialog
        // without a default button gets command 1.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && button->isEnabled()) {
            button->click();
        } else {
            onCommand_(defaultId_);
        }
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        onCommand_(IDCANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::reject()
{
    onCommand_(IDCANCEL);
}

} // namespace mfc
