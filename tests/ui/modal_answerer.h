#pragma once
// Answers the modal windows that a command opens while the test's click is blocked in them.
// Every 10 ms it looks at QApplication::activeModalWidget(): a message box is recorded and its
// OK button clicked; any other modal window is handed to the next expected answer and then
// always closed, so a failed check inside an answer cannot hang the test.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

// A modal window as it opened: where it is, whose it is.
struct SeenPlace {
    const QWidget* owner = nullptr; // its parent widget (compared, never used)
    bool transientForOwner = false; // the window system knows it as the owner's
    Qt::WindowModality modality = Qt::NonModal;
    QPoint offset; // its centre less its owner's, in pixels
};

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0; // "Show Details..." not counted
    SeenPlace place;
    QString details; // the text behind "Show Details...", empty when the box offers none
    QPixmap iconPixmap; // the icon as the box draws it
};

SeenPlace placeOf(const QWidget* modal);

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget* modal)>;

    ModalAnswerer();

    // The window under test: it is never answered.
    void ignore(QWidget* window) { ignored_ = window; }
    // The answer for the next modal window that is not a message box.
    void expect(Answer answer) { answers_.push_back(std::move(answer)); }

    QStringList texts() const;
    const std::vector<SeenBox>& boxes() const { return boxes_; }
    int unexpected() const { return unexpected_; }
    int pendingAnswers() const { return static_cast<int>(answers_.size()); }

private:
    void poll();

    QTimer timer_;
    QPointer<QWidget> ignored_;
    std::deque<Answer> answers_;
    std::vector<SeenBox> boxes_;
    int unexpected_ = 0;
    bool answering_ = false;
};
