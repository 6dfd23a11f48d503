#pragma once
// The window of a dialog, built from its template: the controls in template order (the tab
// order), the radio groups, the font and the dialog-unit geometry. Enter presses the focused
// push button or the default button; Enter without either, Esc and the close command go to the
// dialog object as commands 1 and 2. The window decides nothing.

#include <QDialog>
#include <functional>
#include <vector>

#include "ui/mfc/dialog_template.h"
#include "ui/mfc/dialog_units.h"
#include "ui/mfc/wnd.h"

class QAbstractButton;
class QLabel;

namespace mfc {

class DialogWindow final : public QDialog {
    Q_OBJECT
public:
    using Command = std::function<void()>;

    // Without an owner the template's position is the window's place on the screen; an owned
    // window opens centred over its owner and is modal to it.
    DialogWindow(const DialogTemplate& dialogTemplate, QWidget* owner, Command onOk,
                 Command onCancel);

    // The control with this id, or nullptr.
    CWnd* control(int id);
    // The button with this id, or nullptr when there is none or the control is no button.
    QAbstractButton* button(int id);
    // The radio buttons of the group that the control with this id starts, in template order.
    std::vector<QAbstractButton*> radioGroup(int firstId) const;
    // Puts the focus on the first enabled control that is a tab stop.
    void focusFirstTabStop();
    // Runs work on a thread of its own and returns when it is done. Meanwhile the window keeps
    // painting and shows the busy cursor, but answers nothing: the user's input waits until the
    // work is done, and a request to close the window is refused.
    void runWhileBusy(const std::function<void()>& work);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab visit every enabled tab stop in template order, radio buttons included,
    // whether checked or not; the arrow keys move within a radio group.
    bool focusNextPrevChild(bool next) override;

public slots:
    void reject() override; // the close command and Esc: command 2

private:
    struct Control {
        int id;
        unsigned style;
        ControlKind kind;
        CWnd wnd;
    };

    // The control's widget, from the factory of its kind.
    QWidget* createControl(const ControlTemplate& c);
    QWidget* createEdit(const ControlTemplate& c);
    QWidget* createPushButton(const ControlTemplate& c);
    QWidget* createRadioButton(const ControlTemplate& c);
    QWidget* createStatic(const ControlTemplate& c);
    QWidget* createGroupBox(const ControlTemplate& c);
    QWidget* createIcon(const ControlTemplate& c);
    void buildRadioGroups();
    static void fitOneLineText(QLabel* label, unsigned style);

    Command onOk_;
    Command onCancel_;
    std::vector<Control> controls_;
    QAbstractButton* defaultButton_ = nullptr;
    bool busy_ = false;
};

} // namespace mfc
