#pragma once
// The window of a dialog, built from its template: the controls in template order (the tab
// order), the radio groups, the font and the dialog-unit geometry. Clicks, Enter, Esc and the
// close command become command ids handed to the dialog object; the window decides nothing.

#include <QDialog>
#include <functional>
#include <vector>

#include "ui/mfc/dialog_template.h"
#include "ui/mfc/dialog_units.h"
#include "ui/mfc/wnd.h"

class QAbstractButton;

namespace mfc {

class DialogWindow final : public QDialog {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(int id)>;

    DialogWindow(const DialogTemplate& dialogTemplate, CommandHandler onCommand);

    // The control with this id, or nullptr.
    CWnd* control(int id);
    // The radio buttons of the group that the control with this id starts, in template order.
    std::vector<QAbstractButton*> radioGroup(int firstId) const;
    // Puts the focus on the first enabled control that is a tab stop.
    void focusFirstTabStop();

protected:
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override; // the close command and Esc: command 2

private:
    struct Control {
        int id;
        unsigned style;
        ControlKind kind;
        CWnd wnd;
    };

    QWidget* createControl(const ControlTemplate& c, const DialogBaseUnits& base);
    void buildRadioGroups();

    CommandHandler onCommand_;
    std::vector<Control> controls_;
    int defaultId_ = IDOK;
};

} // namespace mfc
