#include "ui/mfc/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

namespace mfc {

void CWnd::EnableWindow(bool enable)
{
    if (widget_) widget_->setEnabled(enable);
}

void CWnd::SetWindowText(const CString& text)
{
    if (!widget_) return;
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        edit->setText(text);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(widget_)) {
        multi->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget_)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget_)) {
        group->setTitle(text);
    } else {
        widget_->setWindowTitle(text);
    }
}

CString CWnd::GetWindowText() const
{
    if (!widget_) return {};
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) return edit->text();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(widget_))
        return multi->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (auto* button = qobject_cast<QAbstractButton*>(widget_)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget_)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget_)) return group->title();
    return widget_->windowTitle();
}

QWidget* GetSafeOwner()
{
    return QApplication::activeModalWidget();
}

namespace {

// The local path of a drop that carries exactly one local file; empty for any other drop.
QString droppedFilePath(const QMimeData* data)
{
    if (!data || !data->hasUrls()) return {};
    QList<QUrl> urls = data->urls();
    // Lines of text/uri-list that start with "#" are comments, which Qt returns as URLs.
    urls.removeIf([](const QUrl& url) { return url.toString().startsWith(QLatin1Char('#')); });
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    QUrl url = urls.front();
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    if (!url.host().isEmpty()) return {}; // a file on another machine
    return QDir::toNativeSeparators(url.toLocalFile());
}

// Takes a control's drag and drop events before the control does. The drop is taken as a copy
// (or a link), never as a move, so that the file manager leaves the file where it is.
class FileDropTarget final : public QObject {
public:
    explicit FileDropTarget(QWidget* control) : QObject(control) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = droppedFilePath(drop->mimeData());
            const Qt::DropActions possible = drop->possibleActions();
            const Qt::DropAction action = (possible & Qt::CopyAction)   ? Qt::CopyAction
                                          : (possible & Qt::LinkAction) ? Qt::LinkAction
                                                                        : Qt::IgnoreAction;
            if (path.isEmpty() || action == Qt::IgnoreAction) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(action);
            drop->accept();
            if (event->type() == QEvent::Drop)
                CWnd(static_cast<QWidget*>(watched)).SetWindowText(path);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

void CWnd::DragAcceptFiles()
{
    if (!widget_) return;
    widget_->setAcceptDrops(true);
    widget_->installEventFilter(new FileDropTarget(widget_));
}

void CWnd::SetFocus()
{
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

} // namespace mfc
