#pragma once
// A multi-line edit field of a dialog: Tab moves on and Enter goes to the dialog (so it presses
// the default button), as in a field that does not ask for the Enter key.

#include <QPlainTextEdit>

namespace mfc {

class MultiLineEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MultiLineEdit(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace mfc
