/*
 * A timer slot looks for the active modal window; it still fires while a test's click is blocked,
 * because the modal window runs its own event loop. Message boxes become records in boxes_, other
 * windows use up answers_ in the order of the expect calls, and one that finds the queue empty
 * only raises unexpected_.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWindow>

SeenPlace placeOf(const QWidget* modal)
{
    SeenPlace place;
    const QWidget* owner = modal->parentWidget();
    place.owner = owner;
    place.modality = modal->windowModality();
    // Without native windows on both sides, transientForOwner stays false and offset stays zero.
    if (owner && owner->windowHandle() && modal->windowHandle()) {
        place.transientForOwner = modal->windowHandle()->transientParent() == owner->windowHandle();
        place.offset = modal->frameGeometry().center() - owner->frameGeometry().center();
    }
    return place;
}

ModalAnswerer::ModalAnswerer()
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start(10);
}

QStringList ModalAnswerer::texts() const
{
    QStringList texts;
    for (const SeenBox& box : boxes_)
        texts << box.text;
    return texts;
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (answering_ || !modal || modal == ignored_ || !modal->isVisible()) return;
    // Waiting for activation runs the event loop, so the timer can fire again inside this call;
    // the flag makes that nested poll return at once.
    answering_ = true;
    // An answer may destroy the window; guard then turns null and the later steps skip it.
    QPointer<QWidget> guard(modal);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QList<QAbstractButton*> buttons = box->buttons();
        buttons.removeIf([box](QAbstractButton* b) {
            return box->buttonRole(b) == QMessageBox::ActionRole; // "Show Details..."
        });
        // Recorded before the click, which can close the box.
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(),
                          static_cast<int>(buttons.size()), placeOf(box), box->detailedText(),
                          box->iconPixmap()});
        QAbstractButton* ok = buttons.isEmpty() ? nullptr : buttons.front();
        if (ok) QTest::mouseClick(ok, Qt::LeftButton);
    } else if (!answers_.empty()) {
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        modal->activateWindow();
        if (!QTest::qWaitForWindowActive(modal)) qWarning("a modal window did not become active");
        if (guard) answer(modal);
    } else {
        ++unexpected_;
    }
    if (guard && guard->isVisible()) {
        if (auto* dialog = qobject_cast<QDialog*>(guard.data())) {
            dialog->done(QDialog::Rejected);
        } else {
            guard->close();
        }
    }
    answering_ = false;
}
