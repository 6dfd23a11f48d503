/*
 * Runs a modal dialog and acts on it from inside its own event loop. runModal queues a callback,
 * enters DoModal, and the callback finds the window, runs the test's script and closes what is
 * still open. The control helpers are meant to be called from such a script.
 */
#include "dialog_session.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

int runModal(mfc::CDialog& dialog, ModalAnswerer& answerer,
             const std::function<void(mfc::DialogWindow*)>& script)
{
    bool ran = false;
    // Queued before DoModal because that call blocks until the dialog closes. The captured
    // references stay valid meanwhile, as runModal is still on the stack.
    QTimer::singleShot(0, [&] {
        mfc::DialogWindow* window = dialog.window();
        if (!window) return;
        ran = true;
        answerer.ignore(window);
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the dialog's window did not become active");
        script(window);
        // Without this, a script that leaves the dialog open would keep DoModal from returning.
        if (window->isVisible()) window->done(kLeftOpen);
    });
    const int result = dialog.DoModal();
    // The checks live in the script and in the answers: a test whose script never ran, or whose
    // expected window never opened, checked nothing and fails.
    if (!ran) QTest::qFail("the dialog's window never opened: its script did not run", __FILE__, __LINE__);
    if (answerer.pendingAnswers() != 0)
        QTest::qFail("an expected modal window never opened: its answer did not run", __FILE__,
                     __LINE__);
    return result;
}

QWidget* controlWidget(mfc::DialogWindow* window, int id)
{
    mfc::CWnd* control = window->control(id);
    return control ? control->widget() : nullptr;
}

void clickControl(mfc::DialogWindow* window, int id)
{
    QWidget* widget = controlWidget(window, id);
    // A failed check returns from this helper only; the calling script goes on.
    QVERIFY2(widget, qPrintable(QStringLiteral("no control %1").arg(id)));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

void typeInto(mfc::DialogWindow* window, int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(controlWidget(window, id));
    QVERIFY2(edit, qPrintable(QStringLiteral("control %1 is no edit field").arg(id)));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}
