/*
 * Turns a dialog template into Qt widgets once, in the constructor, and afterwards answers
 * lookups, focus moves and keys from the result. Each control template passes through
 * createControl to the factory of its kind, gets its pixel rectangle and joins controls_ with its
 * id, style and kind. That list stays in template order, and radio grouping, id searches and the
 * Tab walk all rely on it. Plain Enter ends in a button click or onOk_, plain Esc in onCancel_.
 * busy_ links runWhileBusy to reject, which ignores close requests while it is set.
 */
#include "ui/mfc/dialog_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/mfc/dialog_units.h"
#include "ui/mfc/multi_line_edit.h"
#include "ui/mfc/owner_draw_button.h"
#include "ui/mfc/pictures.h"

namespace mfc {
namespace {

Qt::WindowFlags flagsForStyle(unsigned style)
{
    Qt::WindowFlags flags = (style & kOverlapped) ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint switches off Qt's default title bar hints, so the window gets just the
    // parts its style names: kCaption with kSysMenu gives a title, system menu and close button,
    // but no minimize or maximize button.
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

DialogWindow::DialogWindow(const DialogTemplate& t, QWidget* owner, Command onOk, Command onCancel)
    : QDialog(owner, flagsForStyle(t.style)), onOk_(std::move(onOk)), onCancel_(std::move(onCancel))
{
    setWindowTitle(t.caption);
    // The font comes first: the base units are measured from it, and the child widgets made below
    // inherit it.
    setFont(dialogFont(t.fontFace, t.fontPoints));
    const DialogBaseUnits base = dialogBaseUnits(font());

    // The template's rectangle is the size of the window's inside and, for a window of its own,
    // its place on the screen; Qt centres an owned window over its owner when it is shown.
    const QRect frame = mapDialogRect(t.rect, base);
    setFixedSize(frame.size());
    if (owner) {
        setWindowModality(Qt::WindowModal);
    } else {
        move(frame.topLeft());
    }

    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& c : t.controls) {
        QWidget* widget = createControl(c);
        // The rectangle must be set before the next two steps: the icon's resize keeps its corner,
        // and fitOneLineText reads the geometry back.
        widget->setGeometry(mapDialogRect(c.rect, base));
        if (c.kind == ControlKind::Icon) widget->resize(32, 32); // an icon takes the icon's size
        if (c.kind == ControlKind::Static) fitOneLineText(static_cast<QLabel*>(widget), c.style);
        if (c.style & kDisabled) widget->setEnabled(false);
        controls_.push_back({c.id, c.style, c.kind, CWnd(widget)});
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousTabStop) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    // Needs the complete list, since a group ends only where the next kGroup control begins.
    buildRadioGroups();
}

QWidget* DialogWindow::createControl(const ControlTemplate& c)
{
    switch (c.kind) {
    case ControlKind::Edit:
        return createEdit(c);
    case ControlKind::PushButton:
        return createPushButton(c);
    case ControlKind::RadioButton:
        return createRadioButton(c);
    case ControlKind::GroupBox:
        return createGroupBox(c);
    case ControlKind::Icon:
        return createIcon(c);
    case ControlKind::Static:
        break;
    }
    return createStatic(c);
}

QWidget* DialogWindow::createEdit(const ControlTemplate& c)
{
    QWidget* widget = nullptr;
    if (c.style & kMultiLine) {
        auto* edit = new MultiLineEdit(this);
        edit->setReadOnly(c.style & kReadOnly);
        // With kAutoHScroll long lines are not wrapped; as the horizontal bar stays off, the view
        // follows the caret instead.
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
    return widget;
}

QWidget* DialogWindow::createPushButton(const ControlTemplate& c)
{
    // An owner-drawn button returns before kDefault is looked at, so it never becomes
    // defaultButton_.
    if (c.style & kOwnerDraw) {
        auto* button = new OwnerDrawButton(this);
        button->setText(c.text);
        button->setFocusPolicy(focusPolicyFor(c.style));
        return button;
    }
    auto* button = new QPushButton(c.text, this);
    // The window, not Qt, decides what Enter presses; only the template's default button looks
    // like one.
    button->setAutoDefault(false);
    if (c.style & kDefault) {
        button->setDefault(true);
        defaultButton_ = button;
    }
    button->setFocusPolicy(focusPolicyFor(c.style));
    return button;
}

QWidget* DialogWindow::createRadioButton(const ControlTemplate& c)
{
    auto* button = new QRadioButton(c.text, this);
    // Qt would otherwise make all radio buttons with the same parent exclude each other, and here
    // every one is a child of the window.
    button->setAutoExclusive(false); // buildRadioGroups does it
    button->setFocusPolicy(focusPolicyFor(c.style));
    return button;
}

QWidget* DialogWindow::createStatic(const ControlTemplate& c)
{
    auto* label = new QLabel(c.text, this);
    // Plain text keeps Qt from reading a caption that contains tags as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | ((c.style & kRight) ? Qt::AlignRight : Qt::AlignLeft));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QWidget* DialogWindow::createGroupBox(const ControlTemplate& c)
{
    // A group box only frames its neighbours: it lies beneath them and lets clicks through.
    auto* box = new QGroupBox(c.text, this);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    box->lower();
    return box;
}

QWidget* DialogWindow::createIcon(const ControlTemplate& c)
{
    auto* label = new QLabel(this);
    // For an icon the template's text is the id of an icon group, not a caption.
    label->setPixmap(loadIconGroup(c.text).pixmap(QSize(32, 32), devicePixelRatioF()));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

void DialogWindow::fitOneLineText(QLabel* label, unsigned style)
{
    // A text one line high is laid out for the template's font; in another font it may be a
    // little wider than its rectangle. It then keeps its one line, growing away from the side
    // it is aligned to, rather than breaking into a second line that its rectangle cuts off.
    const QFontMetrics metrics(label->font());
    const QRect r = label->geometry();
    // Room for two lines means the text may wrap: with a font height of 16, a rectangle 32 or more
    // high is left alone.
    if (r.height() >= 2 * metrics.height()) return;
    const int needed = metrics.horizontalAdvance(label->text()) + 2;
    if (needed <= r.width()) return;
    label->setWordWrap(false);
    if (style & kRight) {
        // QRect::right() is x + width - 1, hence the + 1. With x 100, width 50 and 60 needed, the
        // new x is 149 + 1 - 60 = 90, and the right edge stays at 149.
        label->setGeometry(r.right() + 1 - needed, r.y(), needed, r.height());
    } else {
        label->setGeometry(r.x(), r.y(), needed, r.height());
    }
}

// Each kGroup control, and the first control in any case, opens a stretch that runs up to the next
// kGroup control. The kAuto radio buttons in it share one QButtonGroup, which is exclusive by
// default; a stretch without any gets no group object. Radio buttons without kAuto stay
// independent.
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

// The first match wins, and -1 finds nothing even if a control carries it. The pointer leads into
// controls_, which grows only in the constructor, so it stays valid as long as the window lives.
CWnd* DialogWindow::control(int id)
{
    for (Control& c : controls_) {
        if (c.id == id && id != -1) return &c.wnd;
    }
    return nullptr;
}

QAbstractButton* DialogWindow::button(int id)
{
    CWnd* c = control(id);
    return c ? qobject_cast<QAbstractButton*>(c->widget()) : nullptr;
}

// An unknown id leaves i at the end and gives an empty list. Unlike buildRadioGroups this also
// takes radio buttons without kAuto, and the starting control need not have kGroup.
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

// The stops are collected afresh on each call, so controls enabled, disabled or hidden since the
// last Tab are taken into account. Returning false tells Qt that the focus did not move.
bool DialogWindow::focusNextPrevChild(bool next)
{
    std::vector<QWidget*> stops;
    for (Control& c : controls_) {
        QWidget* w = c.wnd.widget();
        if ((c.style & kTabStop) && w->isEnabled() && w->isVisible()) stops.push_back(w);
    }
    if (stops.empty()) return false;
    // The control that holds the focus, or the one whose part does (a field's own child).
    QWidget* current = focusWidget();
    auto at = std::find_if(stops.begin(), stops.end(), [&](QWidget* w) {
        return current && (w == current || w->isAncestorOf(current));
    });
    // When the focus is on no tab stop, Tab goes to the first and Shift+Tab to the last.
    std::size_t index = 0;
    if (at != stops.end()) {
        const std::size_t here = static_cast<std::size_t>(at - stops.begin());
        // Adding the size before subtracting keeps the unsigned index from wrapping below zero:
        // with 4 stops, going back from 0 gives (0 + 4 - 1) % 4 = 3.
        index = next ? (here + 1) % stops.size() : (here + stops.size() - 1) % stops.size();
    } else if (!next) {
        index = stops.size() - 1;
    }
    stops[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad carries KeypadModifier, so that one is masked out; with Ctrl,
    // Alt or Shift held the key goes on to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Enter presses the push button that has the focus, else the default button; a dialog
        // without a default button gets command 1.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QAbstractButton* pressed = focused && focused->isEnabled() ? focused : defaultButton_;
        if (pressed && pressed->isEnabled()) {
            pressed->click();
        } else {
            onOk_();
        }
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        onCancel_();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The work runs outside the GUI thread, so it must not touch widgets, and it must not throw: an
// exception leaving a std::thread ends the program.
void DialogWindow::runWhileBusy(const std::function<void()>& work)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    busy_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::thread worker([&] {
        work();
        done = true;
        // Queued, so a quit sent before exec has started still reaches the loop; done is set
        // first, so the loop below is not entered again after it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Painting, timers and the window system's requests go on; keys and clicks wait.
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker uses loop and done by reference, so it must have ended before they go out of
    // scope.
    worker.join();
    QApplication::restoreOverrideCursor();
    busy_ = false;
}

// QDialog::reject is not called, so the window stays open unless the callback closes it.
void DialogWindow::reject()
{
    if (busy_) return;
    onCancel_();
}

} // namespace mfc
