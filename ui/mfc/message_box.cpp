#include "ui/mfc/message_box.h"

#include <QMessageBox>
#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

#include "ui/mfc/pictures.h"
#include "ui/mfc/win_app.h"
#include "ui/mfc/wnd.h"

namespace mfc {
namespace {

// The application's style, but for the exclamation icon, which is drawn for the box's screen
// rather than scaled up from a small bitmap.
class BoxStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (icon == SP_MessageBoxWarning) return warningIcon();
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

QStyle* boxStyle()
{
    static QPointer<BoxStyle> style;
    if (!style) {
        style = new BoxStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void AfxMessageBox(const CString& text, const CString& details)
{
    QWidget* owner = GetSafeOwner();
    QMessageBox box(QMessageBox::Warning, AfxGetAppTitle(), text, QMessageBox::Ok, owner);
    if (owner) box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.setDefaultButton(QMessageBox::Ok); // Enter closes the box, "Show Details..." or not
    box.setStyle(boxStyle());
    box.setIcon(QMessageBox::Warning); // again, now drawn by the box's style
    box.exec();
}

} // namespace mfc
