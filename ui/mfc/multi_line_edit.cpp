/*
 * Redirects two keys of a plain text field to its dialog.
 */
#include "ui/mfc/multi_line_edit.h"

#include <QKeyEvent>

namespace mfc {

MultiLineEdit::MultiLineEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void MultiLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event travels on to the parent widget.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace mfc
