#include "ui/mfc/message_box.h"

#include <QMessageBox>

#include "ui/mfc/win_app.h"
#include "ui/mfc/wnd.h"

namespace mfc {

void AfxMessageBox(const CString& text, const CString& details)
{
    QWidget* owner = GetSafeOwner();
    QMessageBox box(QMessageBox::Warning, AfxGetAppTitle(), text, QMessageBox::Ok, owner);
    if (owner) box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

} // namespace mfc
