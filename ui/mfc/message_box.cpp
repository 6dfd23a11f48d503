/*
 * Blocks in exec() until the user dismisses a warning box.
 */
#include "ui/mfc/message_box.h"

#include <QMessageBox>

#include "ui/mfc/win_app.h"
#include "ui/mfc/wnd.h"

namespace mfc {

void AfxMessageBox(const CString& text)
{
    QWidget* owner = GetSafeOwner();
    QMessageBox box(QMessageBox::Warning, AfxGetAppTitle(), text, QMessageBox::Ok, owner);
    if (owner) box.setWindowModality(Qt::WindowModal);
    // Shows markup characters in the message as they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace mfc
