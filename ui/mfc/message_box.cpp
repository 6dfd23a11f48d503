#include "ui/mfc/message_box.h"

#include <QMessageBox>

#include "ui/mfc/win_app.h"

namespace mfc {

void AfxMessageBox(const CString& text)
{
    QMessageBox box(QMessageBox::Warning, AfxGetAppTitle(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace mfc
