// The About box in a real window: its text, its picture, and the ways it closes.

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "dialog_session.h"
#include "ui/about_dialog.h"
#include "ui/resource_ids.h"

namespace {

// The help text, written out here once more so that a changed resource shows.
const QString kHelpText =
    QStringLiteral("This program formats GB file and convert between GB and HZ.\r\n\r\n"
                   "1)Variable format mode:\r\n"
                   "   Paragraphs are separated by balnk lines. The first line of each\r\n"
                   "   paragraph determines the width of the paragraph, the second line\r\n"
                   "   determines the leading space.\r\n\r\n"
                   "2)Fixed format mode:\r\n"
                   "   Start of a paragraph is identified by leading space in a line or\r\n"
                   "   blank lines, the user must supply a line width.\r\n\r\n"
                   "When converting between HZ and GB, the program figures out the\r\n"
                   "input file type.");

// The cast gives null when the control has no widget or is not a plain text edit, so
// showsTheHelpText checks the pointer before it reads the document.
QPlainTextEdit* helpField(mfc::DialogWindow* w)
{
    return qobject_cast<QPlainTextEdit*>(controlWidget(w, IDC_HELP_TEXT));
}

} // namespace

// Each test builds its own CAboutDialog and ModalAnswerer and hands runModal a script, which works
// on the live window while DoModal is still running. A failed check leaves only the script.
// runModal then closes the window if it is still visible, so a failure does not leave the test
// stuck in the modal loop.
class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheHelpText();
    void helpTextCannotBeEdited();
    void showsIconVersionAndCredit();
    void closing_data();
    void closing();
};

void AboutDialogTest::showsTheHelpText()
{
    for (int round = 0; round < 2; ++round) { // a second box shows the same
        CAboutDialog about;
        ModalAnswerer answerer;
        runModal(about, answerer, [&](mfc::DialogWindow* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("About Tesselin"));
            QPlainTextEdit* help = helpField(w);
            QVERIFY(help);
            // This compares the text as the control reports it, CR LF included, while the block
            // count below looks at the laid-out document, where each CR LF only ends a block:
            // twelve breaks make thirteen blocks.
            QCOMPARE(w->control(IDC_HELP_TEXT)->GetWindowText(), kHelpText);
            // Thirteen lines, three of them empty, none wrapped.
            QTextDocument* doc = help->document();
            QCOMPARE(doc->blockCount(), 13);
            int empty = 0;
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                // The bool adds 1 for an empty block and 0 otherwise. The layout's line count on
                // the next line would exceed 1 if the field were too narrow for a line of the
                // text.
                empty += b.text().isEmpty();
                QCOMPARE(b.layout()->lineCount(), 1);
            }
            QCOMPARE(empty, 3);
            QCOMPARE(help->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // The OK button is the default and has the focus.
            auto* ok = qobject_cast<QPushButton*>(controlWidget(w, mfc::IDOK));
            QVERIFY(ok->isDefault());
            QCOMPARE(QApplication::focusWidget(), ok);
        });
        QCOMPARE(answerer.unexpected(), 0);
    }
}

// Typing, Delete and Backspace would each alter an editable field, so an unchanged text afterwards
// shows that the keys had no effect.
void AboutDialogTest::helpTextCannotBeEdited()
{
    CAboutDialog about;
    ModalAnswerer answerer;
    runModal(about, answerer, [&](mfc::DialogWindow* w) {
        QPlainTextEdit* help = helpField(w);
        // A text edit takes mouse events through its viewport, so the click goes there, while the
        // focus it brings lands on the edit itself.
        QTest::mouseClick(help->viewport(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), help);
        QTest::keyClicks(help, "typed");
        QTest::keyClick(help, Qt::Key_Delete);
        QTest::keyClick(help, Qt::Key_Backspace);
        QCOMPARE(w->control(IDC_HELP_TEXT)->GetWindowText(), kHelpText);
        // But it can be selected.
        QTest::keyClick(help, Qt::Key_A, Qt::ControlModifier);
        // Each of the twelve line breaks is two characters in the help text but one in the
        // selection, so 486 becomes 474.
        QCOMPARE(help->textCursor().selectedText().size(), 486 - 12); // CR LF is one separator
    });
}

void AboutDialogTest::showsIconVersionAndCredit()
{
    CAboutDialog about;
    ModalAnswerer answerer;
    runModal(about, answerer, [&](mfc::DialogWindow* w) {
        QStringList texts;
        QLabel* icon = nullptr;
        // The icon and the texts are both QLabels and are told apart by whether they carry a
        // pixmap. The exact count of two texts below also catches a label added by mistake.
        for (QLabel* label : w->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                icon = label;
            } else {
                texts << label->text();
            }
        }
        QVERIFY(texts.contains("Tesselin Application Version 1.0"));
        QCOMPARE(texts.size(), 2); // and the credit line
        QVERIFY(icon);
        // 32 x 32 on the dialog, from the icon's picture made for the screen's resolution: at
        // twice the resolution (QT_SCALE_FACTOR=2) the 64-pixel one.
        const qreal ratio = w->devicePixelRatioF();
        const QImage picture = icon->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(32, 32) * ratio);
        QCOMPARE(icon->pixmap().deviceIndependentSize(), QSizeF(32, 32));
        const int pixels = picture.width();
        // The resource is picked by its width in real pixels: 32 at ratio 1, 64 at ratio 2. A
        // small picture scaled up would have the right size but differ from this one.
        QImage made(QStringLiteral(":/icon/2/%1").arg(pixels));
        made.setDevicePixelRatio(ratio);
        // Both sides are brought to one format first, because QImage can treat equal pixels in
        // different formats as unequal.
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32),
                 made.convertToFormat(QImage::Format_ARGB32));
        // Red on transparent: the corners are clear, the middle is red.
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
        int red = 0;
        for (int y = 0; y < pixels; ++y) {
            for (int x = 0; x < pixels; ++x) {
                const QRgb p = picture.pixel(x, y);
                // Only opaque, clearly red pixels count, so blended edge pixels are left out. More
                // than a tenth of the picture must qualify: at 32 x 32 that is over 102 of 1024.
                red += qAlpha(p) == 255 && qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
            }
        }
        QVERIFY2(red > pixels * pixels / 10, qPrintable(QString::number(red)));
    });
}

// Each row pairs an action that closing() knows with the result DoModal must return. OK and Enter
// give IDOK, even with the focus in the help text, while Esc and closing the window give IDCANCEL.
void AboutDialogTest::closing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "click ok" << mfc::IDOK;
    QTest::newRow("Enter on OK") << "enter" << mfc::IDOK;
    QTest::newRow("Enter in the help text") << "enter in text" << mfc::IDOK;
    QTest::newRow("Esc") << "escape" << mfc::IDCANCEL;
    QTest::newRow("close command") << "close" << mfc::IDCANCEL;
}

void AboutDialogTest::closing()
{
    QFETCH(QString, action);
    QFETCH(int, result);
    CAboutDialog about;
    ModalAnswerer answerer;
    const int closedWith = runModal(about, answerer, [&](mfc::DialogWindow* w) {
        if (action == "click ok") {
            clickControl(w, mfc::IDOK);
        } else if (action == "enter") {
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        } else if (action == "enter in text") {
            // The click moves the focus into the help text, so the Enter that follows goes to that
            // field and must still close the box instead of being swallowed there.
            QTest::mouseClick(helpField(w)->viewport(), Qt::LeftButton);
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        } else if (action == "escape") {
            QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        } else {
            w->close();
        }
    });
    // If the action did not close the box, runModal returns kLeftOpen, which matches no row, so
    // the comparison fails.
    QCOMPARE(closedWith, result);
    QCOMPARE(answerer.texts(), QStringList());
}

// Real widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
