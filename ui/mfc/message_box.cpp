#include "ui/mfc/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/mfc/win_app.h"

namespace mfc {
namespace {

QMessageBox::Icon iconOf(unsigned type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::Warning; // MB_ICONEXCLAMATION, and the default for OK boxes
    }
}

} // namespace

int AfxMessageBox(const CString& text, unsigned type)
{
    QMessageBox box(iconOf(type), AfxGetAppTitle(), text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    if ((type & MB_TYPEMASK) == MB_OKCANCEL) {
        box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    } else {
        box.setEscapeButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok ? IDOK : IDCANCEL;
}

} // namespace mfc
