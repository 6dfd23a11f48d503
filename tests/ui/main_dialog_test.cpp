// The main dialog in a real window, driven as a user drives it: typing, clicking, Enter and Esc.
// Message boxes and file dialogs are answered by a ModalAnswerer; the commands run real
// conversions on files in a temporary directory, compared with the engine's in-memory run.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include <iconv.h>
#include <sys/stat.h>

#include "dialog_session.h"
#include "engine/conversion.h"
#include "ui/main_dialog.h"
#include "ui/mfc/file_dialog.h"
#include "ui/mfc/pictures.h"
#include "ui/resource_ids.h"

namespace {

using tesselin::Command;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;

// Three paragraphs: English words, Chinese text (GB2312 "中文" over and over) and an indented
// line, so that width, paragraph model and output encoding all change the result.
const QByteArray kInput = QByteArrayLiteral(
    "Short first line\r\n"
    "and a second line that runs on for much longer than the first line ever did, with words\r\n"
    "\r\n"
    "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0"
    "\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4"
    "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\r\n"
    "   indented line starts a paragraph in the fixed model, words words words words words\r\n");

// GB2312 text for GB<->HZ, and the same text in HZ.
const QByteArray kGbText = QByteArrayLiteral("GB text \xD6\xD0\xCE\xC4 and more\r\n");
// HZ writes the GB2312 bytes with their high bit cleared between ~{ and ~}: D6 D0 CE C4 becomes 56
// 50 4E 44, which reads VPND.
const QByteArray kHzText = QByteArrayLiteral("HZ text ~{VPND~} and more\r\n");

QByteArray expectedOutput(const QByteArray& input, int width, OutputEncoding encoding,
                          ParagraphModel model, Command command)
{
    tesselin::RunSettings settings;
    settings.userWidth = width;
    settings.outputEncoding = encoding;
    settings.paragraphModel = model;
    const tesselin::MemoryRun run = tesselin::convertBytes(
        settings, std::string_view(input.constData(), input.size()), command);
    return QByteArray::fromStdString(run.output);
}

// Bytes from one set to another by the C library's converter; empty when it fails.
QByteArray iconvBytes(const char* toSet, const char* fromSet, const QByteArray& bytes)
{
    const iconv_t cd = iconv_open(toSet, fromSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray in = bytes, out(bytes.size() * 2 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const bool ok = iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || fromLeft != 0) return {};
    out.resize(out.size() - static_cast<qsizetype>(toLeft));
    return out;
}

QByteArray gb2312ToUtf8(const QByteArray& gb)
{
    return iconvBytes("UTF-8", "GB2312", gb);
}

// A file that cannot be opened reads as empty, so a missing output shows up as a failed comparison
// with the expected bytes.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this function only: the failure is recorded, but the calling
// test goes on. The file is closed when it goes out of scope, so its bytes are on disk before a
// command opens it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Null when the id has no control or when its widget is of another class; button() below behaves
// the same way.
QLineEdit* lineEdit(mfc::DialogWindow* window, int id)
{
    return qobject_cast<QLineEdit*>(controlWidget(window, id));
}

QAbstractButton* button(mfc::DialogWindow* window, int id)
{
    return qobject_cast<QAbstractButton*>(controlWidget(window, id));
}

using Script = std::function<void(mfc::DialogWindow*)>;

// Keeps the order of the boxes, so comparing the list checks how many were shown, in what order
// and with which texts.
QStringList textsOf(const std::vector<SeenBox>& boxes)
{
    QStringList texts;
    for (const SeenBox& box : boxes)
        texts << box.text;
    return texts;
}

// One command as a user gives it: a new main dialog, the two paths typed, `settings` run on the
// window (more typing and clicks), a click on `command`, then `check` on the window while it is
// still open. Returns the message boxes that were shown, in order.
std::vector<SeenBox> giveCommand(int command, const QString& input, const QString& output,
                                 const Script& settings = {}, const Script& check = {})
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_INPUT_PATH, input);
        typeInto(w, IDC_OUTPUT_PATH, output);
        if (settings) settings(w);
        // The command, along with any box it opens, has to be over when this click returns,
        // because check looks at the window right after it.
        clickControl(w, command);
        if (check) check(w);
    });
    // QVERIFY cannot be used in a function that returns a value, since it expands to a bare
    // return. qFail only records the failure, so the boxes are still handed back and the caller's
    // own comparisons run as well.
    if (answerer.unexpected() != 0)
        QTest::qFail("a modal window that no test expected was opened", __FILE__, __LINE__);
    return answerer.boxes();
}

} // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensWithInitialValues();
    void followsTheApplicationFont();
    void tabVisitsEveryTabStop_data();
    void tabVisitsEveryTabStop();
    void arrowKeysMoveWithinARadioGroup();
    void widthField_data();
    void widthField();
    void pathMessages_data();
    void pathMessages();
    void resultMessages_data();
    void resultMessages();
    void messageBoxIconIsSharp();
    void detailsBehindTheOutcome_data();
    void detailsBehindTheOutcome();
    void busyWhileTheRunGoes();
    void formatCopiesEverySetting_data();
    void formatCopiesEverySetting();
    void convertsBetweenGbAndHz_data();
    void convertsBetweenGbAndHz();
    void readsAndWritesUtf8_data();
    void readsAndWritesUtf8();
    void formatsTraditionalUtf8Exactly();
    void aLaterInvalidUtf8ByteFailsTheRun();
    void fixedAndVariableSwitchTheWidthField();
    void variableWithInvalidWidthKeepsTheFieldEnabled();
    void browseInputConfirmed();
    void browseCancelledChangesNothing();
    void browseOutputDoesNotAskBeforeReplacing();
    void filterStringBecomesNameFilters();
    void closing_data();
    void closing();
    void enterOnAPushButtonPressesIt();
    void aboutOpensTheAboutBox();
    void boxesAndDialogsOpenOverTheMainDialog_data();
    void droppedFileNamesItsField_data();
    void droppedFileNamesItsField();
    void boxesAndDialogsOpenOverTheMainDialog();

private:
    // Valid only between init and cleanup, while dir_ holds a directory.
    QString path(const QString& name) const { return dir_->filePath(name); }

    // Optional, so that init can make a new directory for each run and cleanup can delete it with
    // its files by resetting it.
    std::optional<QTemporaryDir> dir_;
    // The working directory belongs to the whole process, so each run has to put back the one it
    // found.
    QString savedCurrent_;
    // Lives as long as the test object, unlike dir_, because cleanupTestCase inspects it after the
    // last test.
    QTemporaryDir configHome_;
};

// Runs once before the first test, so that the redirected settings directory is in place before
// any file dialog looks for its settings.
void MainDialogTest::initTestCase()
{
    // The program keeps no settings: after every test, nothing may have been written where
    // settings go (Qt's file dialog would keep its history and layout there).
    QVERIFY(configHome_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
    // As the program names itself; and Qt's own file dialog, whatever the desktop offers.
    QApplication::setApplicationDisplayName(QStringLiteral("Tesselin"));
    // The browse tests type into a child widget of Qt's own file dialog, which a native dialog
    // would not have. The attribute is set on the application and not on the dialogs, so those
    // tests can still check that the program itself leaves the native dialog allowed.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// Hidden entries are listed too. The listing does not descend, but a file written deeper down
// still shows through the directory that holds it. On failure the message names what was found.
void MainDialogTest::cleanupTestCase()
{
    const QStringList written =
        QDir(configHome_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
}

// The temporary directory becomes the current one, so relative names such as "in.gb" typed into
// the dialog resolve there, and the file dialogs start there. The old directory has to be read
// before the change, or cleanup would have nothing to go back to.
void MainDialogTest::init()
{
    dir_.emplace();
    QVERIFY(dir_->isValid());
    savedCurrent_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
}

// Qt Test calls this after failed runs as well. The process leaves the temporary directory before
// it is deleted, so that the working directory never names a removed folder.
void MainDialogTest::cleanup()
{
    QDir::setCurrent(savedCurrent_);
    dir_.reset();
}

void MainDialogTest::opensWithInitialValues()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        QVERIFY(button(w, IDC_GB)->isChecked());
        QVERIFY(!button(w, IDC_HZ)->isChecked());
        QVERIFY(button(w, IDC_FIXED)->isChecked());
        QVERIFY(!button(w, IDC_VARIABLE)->isChecked());
        QCOMPARE(lineEdit(w, IDC_LINE_WIDTH)->text(), QStringLiteral("80"));
        QVERIFY(lineEdit(w, IDC_LINE_WIDTH)->isEnabled());
        QCOMPARE(lineEdit(w, IDC_INPUT_PATH)->text(), QString());
        QCOMPARE(lineEdit(w, IDC_OUTPUT_PATH)->text(), QString());
        QCOMPARE(QApplication::focusWidget(), controlWidget(w, IDC_INPUT_PATH));
        QCOMPARE(w->windowTitle(), QString());

        // The label picture: disabled, sized to its 48 x 28 picture, and drawn black on white.
        QWidget* label = controlWidget(w, IDC_LABEL);
        QVERIFY(!label->isEnabled());
        QCOMPARE(label->size(), QSize(48, 28));
        const QImage drawn = label->grab().toImage();
        int black = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                black += qGray(drawn.pixel(x, y)) < 64;
        }
        QVERIFY2(black > 50 && black < drawn.width() * drawn.height() / 2,
                 qPrintable(QString::number(black)));
        // Sharp on the screen it is on: at twice the resolution (QT_SCALE_FACTOR=2) the picture
        // drawn is the one made at that resolution, not the small one with its pixels doubled.
        const qreal ratio = label->devicePixelRatioF();
        QCOMPARE(drawn.size(), QSize(48, 28) * ratio);
        const QImage small = QImage(":/bitmap/LABELU").convertToFormat(QImage::Format_RGB32);
        const QImage sharp = QImage(":/bitmap/LABELU@2x").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(sharp.size(), QSize(96, 56));
        QVERIFY(sharp != small.scaled(sharp.size())); // or the comparison below would prove nothing
        QCOMPARE(drawn.convertToFormat(QImage::Format_RGB32), ratio > 1 ? sharp : small);

        // No push button is the default button.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            QVERIFY2(!b->isDefault(), qPrintable(b->text()));
    });
    QCOMPARE(answerer.unexpected(), 0);
    QCOMPARE(answerer.boxes().size(), 0u);
}

// The dialog is laid out in dialog units of the application's font, the desktop's: a font of
// twice the size makes a window of about twice the size.
void MainDialogTest::followsTheApplicationFont()
{
    const QFont original = QApplication::font();
    const auto openedSize = [&] {
        QSize size;
        QFont font;
        CMainDialog dialog;
        ModalAnswerer answerer;
        runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
            size = w->size();
            font = w->font();
        });
        return std::pair{size, font};
    };
    const auto [normal, normalFont] = openedSize();
    QCOMPARE(normalFont, original);
    QFont bigger = original;
    bigger.setPointSizeF(original.pointSizeF() * 2);
    QApplication::setFont(bigger);
    const auto [large, largeFont] = openedSize();
    QApplication::setFont(original);
    QCOMPARE(largeFont, bigger);
    const double widthRatio = double(large.width()) / normal.width();
    const double heightRatio = double(large.height()) / normal.height();
    QVERIFY2(widthRatio > 1.6 && widthRatio < 2.4, qPrintable(QString::number(widthRatio)));
    QVERIFY2(heightRatio > 1.6 && heightRatio < 2.4, qPrintable(QString::number(heightRatio)));
}

// The focus chain as Tab and Shift+Tab walk it from the input field: every enabled tab stop in
// template order, each radio button whether it is checked or not.
void MainDialogTest::tabVisitsEveryTabStop_data()
{
    QTest::addColumn<QList<int>>("clicks"); // controls clicked before the walk
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("order");
    const QList<int> all = {IDC_INPUT_PATH, IDC_OUTPUT_PATH, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT,
                            IDC_VARIABLE,   IDC_FIXED,       IDC_GB,           IDC_HZ,
                            IDC_LINE_WIDTH, IDC_CONVERT,     IDC_FORMAT,       mfc::IDOK,
                            IDC_ABOUT,      IDC_INPUT_PATH};
    QList<int> backward(all.rbegin(), all.rend());
    QTest::newRow("initial values, Tab") << QList<int>{} << true << all;
    QTest::newRow("initial values, Shift+Tab") << QList<int>{} << false << backward;
    // Variable disables the line-width field, which Tab then passes over.
    QList<int> noWidth = all;
    noWidth.removeAll(IDC_LINE_WIDTH);
    QTest::newRow("Variable and HZ checked, Tab")
        << QList<int>{IDC_VARIABLE, IDC_HZ} << true << noWidth;
}

void MainDialogTest::tabVisitsEveryTabStop()
{
    QFETCH(QList<int>, clicks);
    QFETCH(bool, forward);
    QFETCH(QList<int>, order);
    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        for (int id : clicks)
            clickControl(w, id);
        controlWidget(w, IDC_INPUT_PATH)->setFocus();
        QList<int> visited;
        for (qsizetype i = 0; i < order.size(); ++i) {
            QWidget* focused = QApplication::focusWidget();
            int id = 0;
            for (int candidate : order) {
                if (controlWidget(w, candidate) == focused) id = candidate;
            }
            visited << id;
            QTest::keyClick(focused, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        }
        QCOMPARE(visited, order);
    });
    QCOMPARE(answerer.unexpected(), 0);
}

// Within a radio group the arrow keys move the focus, as they always did; Tab leaves the group.
void MainDialogTest::arrowKeysMoveWithinARadioGroup()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        controlWidget(w, IDC_GB)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), controlWidget(w, IDC_HZ));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), controlWidget(w, IDC_GB));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), controlWidget(w, IDC_HZ));
    });
    QCOMPARE(answerer.unexpected(), 0);
}

// The rows sit on both sides of two limits. 25600 is the largest width accepted, while 25601 up to
// 65535 still counts as an integer and gets the range prompt. From 65536 on, the text no longer
// counts as an integer and gets the other prompt.
void MainDialogTest::widthField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("width");      // the width the run gets, -1 when the field is refused
    QTest::addColumn<QString>("prompt"); // the prompt for a refused field

    const QString integer = QStringLiteral("Please enter an integer.");
    const QString range = QStringLiteral("Please enter an integer between 0 and 25600.");
    QTest::newRow("0") << "0" << 0 << QString();
    QTest::newRow("25600") << "25600" << 25600 << QString();
    QTest::newRow("25601") << "25601" << -1 << range;
    QTest::newRow("65535") << "65535" << -1 << range;
    QTest::newRow("65536") << "65536" << -1 << integer;
    // A minus sign makes the text no integer for this field, so the prompt is the one for bad text
    // and not the one for the range. A plus sign is accepted below, provided digits follow it.
    QTest::newRow("-1") << "-1" << -1 << integer;
    QTest::newRow("1 2") << "1 2" << -1 << integer;
    QTest::newRow("80a") << "80a" << -1 << integer;
    QTest::newRow("empty") << "" << -1 << integer;
    QTest::newRow("lone plus") << "+" << -1 << integer;
    // Blanks are tolerated around the number but not inside it, as the "1 2" row shows.
    QTest::newRow("blanks around") << " 80 " << 80 << QString();
    QTest::newRow("plus sign") << "+80" << 80 << QString();
    QTest::newRow("leading zero") << "080" << 80 << QString();
    QTest::newRow("30") << "30" << 30 << QString();
}

void MainDialogTest::widthField()
{
    QFETCH(QString, typed);
    QFETCH(int, width);
    QFETCH(QString, prompt);
    writeFile(path("in.gb"), kInput);

    const std::vector<SeenBox> boxes = giveCommand(
        IDC_FORMAT, path("in.gb"), path("out.gb"),
        [&](mfc::DialogWindow* w) { typeInto(w, IDC_LINE_WIDTH, typed); },
        [&](mfc::DialogWindow* w) {
            if (width >= 0) return;
            QLineEdit* field = lineEdit(w, IDC_LINE_WIDTH);
            QTRY_COMPARE(w->focusWidget(), field);
            QCOMPARE(field->selectedText(), typed);
            QCOMPARE(field->text(), typed);
        });
    if (width < 0) {
        QCOMPARE(textsOf(boxes), QStringList{prompt});
        QVERIFY2(!QFile::exists(path("out.gb")), "a refused width ran nothing");
    } else {
        QCOMPARE(textsOf(boxes), QStringList{"Operation completed!"});
        QCOMPARE(readFile(path("out.gb")), expectedOutput(kInput, width, OutputEncoding::Gb,
                                                          ParagraphModel::Fixed, Command::Format));
    }
    const SeenBox& box = boxes.front();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(box.title, QStringLiteral("Tesselin"));
}

void MainDialogTest::pathMessages_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    // With both paths empty only the input is asked for, so the input is checked first and the
    // command stops at the first missing path.
    QTest::newRow("both empty") << ""
                                << ""
                                << "Please supply the input file";
    QTest::newRow("no input") << ""
                              << "out.gb"
                              << "Please supply the input file";
    QTest::newRow("no output") << "in.gb"
                               << ""
                               << "Please supply the output file";
    // Blanks are not empty: they are passed on as a file name, here one that exists.
    QTest::newRow("blank input") << "  "
                                 << "out.gb"
                                 << "Operation completed!";
    // Three blanks here, against two in the row above. The test creates a file named with two
    // blanks for every row, and the third blank keeps this output from being that same file.
    QTest::newRow("blank output") << "in.gb"
                                  << "   "
                                  << "Operation completed!";
}

void MainDialogTest::pathMessages()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    writeFile(path("in.gb"), kInput);
    writeFile(path("  "), kInput);

    QCOMPARE(textsOf(giveCommand(IDC_FORMAT, input, output)), QStringList{message});
    if (message == QLatin1String("Operation completed!")) {
        QCOMPARE(readFile(path(output)), expectedOutput(kInput, 80, OutputEncoding::Gb,
                                                        ParagraphModel::Fixed, Command::Format));
    } else {
        QVERIFY(!QFile::exists(path("out.gb")));
    }
}

// Both commands have to report the same four outcomes with the same texts, so the loop makes eight
// rows.
void MainDialogTest::resultMessages_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    for (int command : {IDC_FORMAT, IDC_CONVERT}) {
        const char* name = command == IDC_FORMAT ? "Format" : "GB<->HZ";
        QTest::addRow("%s done", name) << command << "in.gb"
                                       << "out.gb"
                                       << "Operation completed!";
        QTest::addRow("%s missing input", name) << command << "missing.gb"
                                                << "out.gb"
                                                << "Fail to open input file";
        QTest::addRow("%s output in a missing directory", name) << command << "in.gb"
                                                                << "no/such/dir/out.gb"
                                                                << "Fail to open output file";
        // On Linux /dev/full can be opened for writing, but every write to it fails as if the disk
        // were full. The run therefore gets past opening the output and fails later, which has a
        // message of its own.
        QTest::addRow("%s output device full", name) << command << "in.gb"
                                                     << "/dev/full"
                                                     << "Operation failed!";
    }
}

void MainDialogTest::resultMessages()
{
    QFETCH(int, command);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    // QSKIP skips only the current row; the other rows still run on a system without the device.
    if (output == QLatin1String("/dev/full") && !QFile::exists(output))
        QSKIP("this system has no /dev/full");
    // Only the messages are compared in this test, so a short text that both commands can process
    // is enough.
    writeFile(path("in.gb"), kGbText);

    const std::vector<SeenBox> boxes = giveCommand(command, input, output);
    QCOMPARE(textsOf(boxes), QStringList{message});
    QCOMPARE(boxes.front().icon, QMessageBox::Warning);
    QCOMPARE(boxes.front().buttonCount, 1);
}

// The exclamation icon is drawn for the box's screen: at twice the resolution (QT_SCALE_FACTOR=2)
// a picture of twice the pixels, not the style's small bitmap scaled up.
void MainDialogTest::messageBoxIconIsSharp()
{
    const std::vector<SeenBox> boxes = giveCommand(IDC_FORMAT, QString(), QString());
    QCOMPARE(textsOf(boxes), QStringList{"Please supply the input file"});
    const QPixmap shown = boxes.front().iconPixmap;
    QVERIFY(!shown.isNull());
    const qreal ratio = qApp->devicePixelRatio();
    QCOMPARE(shown.devicePixelRatio(), ratio);
    const int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    QCOMPARE(shown.size(), QSize(size, size) * ratio);
    const QImage drawn = mfc::warningIcon().pixmap(QSize(size, size), ratio).toImage();
    QCOMPARE(shown.toImage().convertToFormat(drawn.format()), drawn);
    const QImage styles = QApplication::style()
                              ->standardIcon(QStyle::SP_MessageBoxWarning)
                              .pixmap(size, ratio)
                              .toImage();
    QVERIFY(styles.convertToFormat(drawn.format()) != drawn); // or the comparison proves nothing
}

// The box offers "Show Details..." when the run has more to tell than its outcome: the HZ errors
// (the first hundred, and a count of the rest), the bytes no rule took, an input with neither
// encoding; the set the input was read in closes the details. A run with nothing to tell offers
// none.
void MainDialogTest::detailsBehindTheOutcome_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("details");

    const QString gb2312 = QStringLiteral("The input was read as GB2312.");
    QTest::newRow("clean Format") << int(IDC_FORMAT) << kGbText << QString();
    QTest::newRow("clean GB<->HZ") << int(IDC_CONVERT) << kHzText << QString();

    QByteArray rejectedInput = kGbText + QByteArrayLiteral("GBK \x81\x40\x81\x40 bytes\r\n");
    tesselin::RunSettings settings;
    const qsizetype rejected =
        tesselin::convertBytes(settings, rejectedInput.toStdString(), Command::Format)
            .rejected.size();
    QVERIFY(rejected > 0);
    QTest::newRow("Format with rejected bytes")
        << int(IDC_FORMAT) << rejectedInput
        << QStringLiteral("%1 bytes were taken by no rule and left out of the output; they went "
                          "to standard output.\n\n")
                   .arg(rejected) +
               gb2312;

    QTest::newRow("GB<->HZ with neither encoding")
        << int(IDC_CONVERT) << QByteArrayLiteral("English only\r\n")
        << QStringLiteral("No GB or HZ words are found in the file!\n\n") + gb2312;

    // A control byte inside a stretch is one HZ error on its line.
    QByteArray errors = QByteArrayLiteral("~{VPND~}\r\n");
    QStringList lines;
    for (int line = 2; line < 2 + 150; ++line) {
        errors += QByteArrayLiteral("~{\x01~}\r\n");
        if (lines.size() < 100)
            lines << QStringLiteral("Error in HZ file at line %1, near \x01").arg(line);
    }
    QTest::newRow("GB<->HZ with 150 HZ errors")
        << int(IDC_CONVERT) << errors
        << lines.join(QLatin1Char('\n')) + QStringLiteral("\n... and 50 more HZ errors\n\n") +
               gb2312;
}

void MainDialogTest::detailsBehindTheOutcome()
{
    QFETCH(int, command);
    QFETCH(QByteArray, input);
    QFETCH(QString, details);
    writeFile(path("in.gb"), input);

    const std::vector<SeenBox> boxes = giveCommand(command, "in.gb", "out.gb");
    QCOMPARE(textsOf(boxes), QStringList{"Operation completed!"});
    QCOMPARE(boxes.front().buttonCount, 1);
    QCOMPARE(boxes.front().details, details);
}

// While a run waits for its input, the dialog shows the busy cursor and keeps painting, and a
// click waits until the run is done. The input is a FIFO that the test feeds from a timer.
void MainDialogTest::busyWhileTheRunGoes()
{
    const QString fifo = path("slow.gb");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // What the timer saw; it always feeds the FIFO, so that a failed check cannot hang the run.
    bool fed = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool painted = false;
    // Armed once the paths are typed: it fires in the run's own loop, after the click.
    const auto armFeeder = [&](mfc::DialogWindow*) {
        QTimer::singleShot(300, [&] {
            if (QApplication::overrideCursor()) cursor = QApplication::overrideCursor()->shape();
            if (QWidget* window = QApplication::activeWindow()) painted = !window->grab().isNull();
            QFile writer(fifo);
            fed = writer.open(QIODevice::WriteOnly) && writer.write(kGbText) == kGbText.size();
        });
    };
    const std::vector<SeenBox> boxes = giveCommand(IDC_FORMAT, fifo, "out.gb", armFeeder);
    QVERIFY(fed);
    QCOMPARE(cursor, Qt::WaitCursor);
    QVERIFY(painted);
    QCOMPARE(textsOf(boxes), QStringList{"Operation completed!"});
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(readFile(path("out.gb")), expectedOutput(kGbText, 80, OutputEncoding::Gb,
                                                      ParagraphModel::Fixed, Command::Format));
}

// The rows mix both encodings with both paragraph models, so that a setting swapped with another
// or left at its initial value changes the output. Width 0 is included because the field accepts
// it.
void MainDialogTest::formatCopiesEverySetting_data()
{
    QTest::addColumn<bool>("hz");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<QString>("width");

    QTest::newRow("GB fixed 30") << false << false << "30";
    QTest::newRow("HZ fixed 30") << true << false << "30";
    QTest::newRow("GB variable") << false << true << "80";
    QTest::newRow("HZ variable 1") << true << true << "1";
    QTest::newRow("HZ fixed 0") << true << false << "0";
}

void MainDialogTest::formatCopiesEverySetting()
{
    QFETCH(bool, hz);
    QFETCH(bool, variable);
    QFETCH(QString, width);
    writeFile(path("in.gb"), kInput);

    const auto settings = [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_LINE_WIDTH, width);
        if (hz) clickControl(w, IDC_HZ);
        if (variable) clickControl(w, IDC_VARIABLE);
    };
    QCOMPARE(textsOf(giveCommand(IDC_FORMAT, path("in.gb"), path("out.txt"), settings)),
             QStringList{"Operation completed!"});
    const QByteArray expected = expectedOutput(
        kInput, width.toInt(), hz ? OutputEncoding::Hz : OutputEncoding::Gb,
        variable ? ParagraphModel::Variable : ParagraphModel::Fixed, Command::Format);
    // The settings must matter for this input, or the comparison would prove nothing.
    QVERIFY(expected != expectedOutput(kInput, width.toInt(),
                                       hz ? OutputEncoding::Gb : OutputEncoding::Hz,
                                       variable ? ParagraphModel::Variable : ParagraphModel::Fixed,
                                       Command::Format));
    QVERIFY(expected != expectedOutput(kInput, width.toInt(),
                                       hz ? OutputEncoding::Hz : OutputEncoding::Gb,
                                       variable ? ParagraphModel::Fixed : ParagraphModel::Variable,
                                       Command::Format));
    QCOMPARE(readFile(path("out.txt")), expected);
}

void MainDialogTest::convertsBetweenGbAndHz_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("GB to HZ") << kGbText;
    QTest::newRow("HZ to GB") << kHzText;
}

void MainDialogTest::convertsBetweenGbAndHz()
{
    QFETCH(QByteArray, input);
    writeFile(path("in.txt"), input);

    // The output encoding is Format's; GB<->HZ decides by itself.
    const auto hz = [](mfc::DialogWindow* w) { clickControl(w, IDC_HZ); };
    QCOMPARE(textsOf(giveCommand(IDC_CONVERT, path("in.txt"), path("out.txt"), hz)),
             QStringList{"Operation completed!"});
    const QByteArray expected =
        expectedOutput(input, 80, OutputEncoding::Hz, ParagraphModel::Fixed, Command::Convert);
    QVERIFY(expected != input);
    QCOMPARE(readFile(path("out.txt")), expected);
}

// An input whose start is UTF-8 is read as UTF-8, its GB text written in UTF-8 and HZ as HZ:
// the bytes the engine writes for the same text in GB2312 (in UTF-8 for GB output), and the
// bytes tesselin-cli writes for the same file and settings.
void MainDialogTest::readsAndWritesUtf8_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("gbInput");
    QTest::addColumn<bool>("hz");
    QTest::newRow("Format, GB output") << int(IDC_FORMAT) << kInput << false;
    QTest::newRow("Format, HZ output") << int(IDC_FORMAT) << kInput << true;
    QTest::newRow("GB to HZ") << int(IDC_CONVERT) << kGbText << false;
}

void MainDialogTest::readsAndWritesUtf8()
{
    QFETCH(int, command);
    QFETCH(QByteArray, gbInput);
    QFETCH(bool, hz);
    const QByteArray input = gb2312ToUtf8(gbInput);
    QVERIFY(!input.isEmpty() && input != gbInput);
    writeFile(path("in.txt"), input);
    writeFile(path("out.txt"), "old");

    const auto settings = [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_LINE_WIDTH, QStringLiteral("30"));
        if (hz) clickControl(w, IDC_HZ);
    };
    const std::vector<SeenBox> boxes =
        giveCommand(command, path("in.txt"), path("out.txt"), settings);
    QCOMPARE(textsOf(boxes), QStringList{"Operation completed!"});
    QCOMPARE(boxes.front().details, QStringLiteral("The input was read as UTF-8."));

    const bool format = command == IDC_FORMAT;
    const QByteArray engine =
        expectedOutput(gbInput, 30, hz ? OutputEncoding::Hz : OutputEncoding::Gb,
                       ParagraphModel::Fixed, format ? Command::Format : Command::Convert);
    const bool hzOutput = hz || !format;
    const QByteArray expected = hzOutput ? engine : gb2312ToUtf8(engine);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readFile(path("out.txt")), expected);

    QStringList arguments{format ? QStringLiteral("format") : QStringLiteral("convert")};
    if (format) arguments << QStringLiteral("-w") << QStringLiteral("30");
    if (hz) arguments << QStringLiteral("--hz");
    arguments << path("in.txt") << path("cli.txt");
    QProcess cli;
    cli.start(QStringLiteral(TESSELIN_CLI), arguments);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(readFile(path("out.txt")), readFile(path("cli.txt")));
}

// Traditional text, names and a four-byte character, which GB2312 lacks, go through Format into
// exact UTF-8: the bytes the engine writes for the same text read as GB18030, in UTF-8 by the C
// library's converter, and the bytes tesselin-cli writes for the same file.
void MainDialogTest::formatsTraditionalUtf8Exactly()
{
    // 臺灣的朋友們說，這裡的風景非常美麗。镕喆堃碁 U+1F600, over and over in one paragraph.
    const QByteArray traditional = QByteArrayLiteral(
        "\xE8\x87\xBA\xE7\x81\xA3\xE7\x9A\x84\xE6\x9C\x8B\xE5\x8F\x8B\xE5\x80\x91\xE8\xAA\xAA\xEF"
        "\xBC\x8C\xE9\x80\x99\xE8\xA3\xA1\xE7\x9A\x84\xE9\xA2\xA8\xE6\x99\xAF\xE9\x9D\x9E\xE5\xB8"
        "\xB8\xE7\xBE\x8E\xE9\xBA\x97\xE3\x80\x82\xE9\x95\x95\xE5\x96\x86\xE5\xA0\x83\xE7\xA2\x81"
        "\xF0\x9F\x98\x80");
    const QByteArray input = gb2312ToUtf8(kInput) + traditional.repeated(4) + "\r\n";
    writeFile(path("in.txt"), input);
    writeFile(path("out.txt"), "old");
    const std::vector<SeenBox> boxes =
        giveCommand(IDC_FORMAT, path("in.txt"), path("out.txt"), [](mfc::DialogWindow* w) {
            typeInto(w, IDC_LINE_WIDTH, QStringLiteral("30"));
        });
    QCOMPARE(textsOf(boxes), QStringList{"Operation completed!"});
    QCOMPARE(boxes.front().details, QStringLiteral("The input was read as UTF-8."));

    tesselin::RunSettings settings;
    settings.userWidth = 30;
    settings.characters = tesselin::GbCharacters::Gb18030;
    const QByteArray gb18030 = iconvBytes("GB18030", "UTF-8", input);
    QVERIFY(!gb18030.isEmpty());
    const tesselin::MemoryRun run = tesselin::convertBytes(
        settings, std::string_view(gb18030.constData(), gb18030.size()), Command::Format);
    QCOMPARE(run.result, tesselin::kRunDone);
    QVERIFY(run.rejected.empty());
    const QByteArray expected =
        iconvBytes("UTF-8", "GB18030", QByteArray::fromStdString(run.output));
    QVERIFY(expected.contains(traditional.left(18)));
    QCOMPARE(readFile(path("out.txt")), expected);

    QProcess cli;
    cli.start(QStringLiteral(TESSELIN_CLI),
              {QStringLiteral("format"), QStringLiteral("-w"), QStringLiteral("30"), path("in.txt"),
               path("cli.txt")});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(readFile(path("out.txt")), readFile(path("cli.txt")));
}

// UTF-8 in the first 64 KiB and an invalid byte after them: the run fails, says where and how
// to read the file as GB2312, and leaves the output as it was.
void MainDialogTest::aLaterInvalidUtf8ByteFailsTheRun()
{
    QByteArray input;
    int lines = 0;
    while (input.size() < (80 << 10)) {
        input += QByteArrayLiteral("ab \xE4\xB8\xAD\xE6\x96\x87\n");
        ++lines;
    }
    input += QByteArrayLiteral("cd\xFF\n");
    writeFile(path("in.txt"), input);
    writeFile(path("out.txt"), "old");

    const std::vector<SeenBox> boxes = giveCommand(IDC_FORMAT, path("in.txt"), path("out.txt"));
    QCOMPARE(textsOf(boxes), QStringList{"Operation failed!"});
    const QString where = QStringLiteral("%1:%2:3: ").arg(path("in.txt")).arg(lines + 1);
    QCOMPARE(boxes.front().details,
             where + QStringLiteral("invalid UTF-8 byte sequence at 0xFF (its start was read as "
                                    "UTF-8; use -f GB2312)\n\nThe input was read as UTF-8."));
    QCOMPARE(readFile(path("out.txt")), QByteArray("old"));
}

// Follows the width field through a series of clicks in one dialog. The width stays at the valid
// 80 throughout, so no click has a reason to prompt, and the empty list at the end confirms that.
void MainDialogTest::fixedAndVariableSwitchTheWidthField()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        QWidget* width = controlWidget(w, IDC_LINE_WIDTH);
        clickControl(w, IDC_VARIABLE);
        QVERIFY(button(w, IDC_VARIABLE)->isChecked());
        QVERIFY(!button(w, IDC_FIXED)->isChecked());
        QVERIFY(!width->isEnabled());
        clickControl(w, IDC_VARIABLE); // again: stays disabled
        QVERIFY(!width->isEnabled());
        clickControl(w, IDC_FIXED);
        QVERIFY(button(w, IDC_FIXED)->isChecked());
        QVERIFY(width->isEnabled());
        // The output encoding is a group of its own.
        clickControl(w, IDC_HZ);
        QVERIFY(button(w, IDC_FIXED)->isChecked());
        QVERIFY(!button(w, IDC_GB)->isChecked());
    });
    QCOMPARE(answerer.texts(), QStringList());
}

void MainDialogTest::variableWithInvalidWidthKeepsTheFieldEnabled()
{
    writeFile(path("in.gb"), kInput);
    const auto variableWithBadWidth = [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_LINE_WIDTH, "wide");
        clickControl(w, IDC_VARIABLE);
        QVERIFY(button(w, IDC_VARIABLE)->isChecked());
        QVERIFY(controlWidget(w, IDC_LINE_WIDTH)->isEnabled());
        QTRY_COMPARE(w->focusWidget(), controlWidget(w, IDC_LINE_WIDTH));
        // Corrected, the next run reads the Variable model.
        typeInto(w, IDC_LINE_WIDTH, "30");
    };
    const auto fieldStillEnabled = [](mfc::DialogWindow* w) {
        QVERIFY(controlWidget(w, IDC_LINE_WIDTH)->isEnabled());
    };
    QCOMPARE(textsOf(giveCommand(IDC_FORMAT, path("in.gb"), path("out.gb"), variableWithBadWidth,
                                 fieldStillEnabled)),
             (QStringList{"Please enter an integer.", "Operation completed!"}));
    QVERIFY(
        expectedOutput(kInput, 30, OutputEncoding::Gb, ParagraphModel::Variable, Command::Format) !=
        expectedOutput(kInput, 30, OutputEncoding::Gb, ParagraphModel::Fixed, Command::Format));
    QCOMPARE(readFile(path("out.gb")), expectedOutput(kInput, 30, OutputEncoding::Gb,
                                                      ParagraphModel::Variable, Command::Format));
}

void MainDialogTest::browseInputConfirmed()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    // Queued before the dialog runs, because the click that opens the file dialog does not return
    // until that dialog is closed. The answer itself therefore has to close it.
    answerer.expect([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        QVERIFY(files);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptOpen);
        // The desktop's own dialog where it offers one; this test turned those off.
        QVERIFY(!files->testOption(QFileDialog::DontUseNativeDialog));
        // The file need not exist: "picked" is confirmed below although nothing of that name is in
        // the directory.
        QCOMPARE(files->fileMode(), QFileDialog::AnyFile);
        // Added to a name typed without a suffix, which is how "picked" arrives in the input field
        // as "picked.GB".
        QCOMPARE(files->defaultSuffix(), QStringLiteral("GB"));
        QCOMPARE(files->nameFilters(),
                 (QStringList{"GB Files (*.gb) (*.gb)", "HZ Files (*.hz) (*.hz)",
                              "All files (*.*) (*)"}));
        QCOMPARE(files->selectedNameFilter(), QStringLiteral("GB Files (*.gb)")); // as shown
        // Canonical paths are compared because the temporary directory may be reached through a
        // symbolic link, which would make the plain strings differ.
        QCOMPARE(QDir(files->directory()).canonicalPath(), QDir(dir_->path()).canonicalPath());
        // This is the object name Qt gives the name field in its own file dialog; initTestCase
        // makes sure that this dialog is the one used.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        QTest::keyClicks(name, "picked");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!files->isVisible());
    });
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_OUTPUT_PATH, "typed output");
        // Text that would bring up the width prompt if browsing read the fields. It has to survive
        // untouched, as does the typed output path.
        typeInto(w, IDC_LINE_WIDTH, "not yet a number");
        clickControl(w, IDC_BROWSE_INPUT);
        // Shows that the file dialog really opened and took the queued answer; without it, the
        // checks inside the answer might never have run.
        QCOMPARE(answerer.pendingAnswers(), 0);
        QCOMPARE(lineEdit(w, IDC_INPUT_PATH)->text(), path("picked.GB"));
        QCOMPARE(lineEdit(w, IDC_OUTPUT_PATH)->text(), QStringLiteral("typed output"));
        QCOMPARE(lineEdit(w, IDC_LINE_WIDTH)->text(), QStringLiteral("not yet a number"));
    });
    // The file dialogs are not asked to keep the working directory: the folder of a confirmed
    // file becomes the current one.
    QCOMPARE(QDir::current().canonicalPath(), QDir(dir_->path()).canonicalPath());
    QCOMPARE(answerer.texts(), QStringList()); // no exchange ran, so no prompt
    QCOMPARE(answerer.unexpected(), 0);
}

void MainDialogTest::browseCancelledChangesNothing()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    // One answer for each of the two browse buttons, used up in the order of the clicks below.
    for (int i = 0; i < 2; ++i) {
        answerer.expect([](QWidget* modal) {
            QVERIFY(qobject_cast<QFileDialog*>(modal));
            QTest::keyClick(modal, Qt::Key_Escape);
            QVERIFY(!modal->isVisible());
        });
    }
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        // Both fields get a text first, so that a cancelled dialog that cleared or replaced either
        // of them would be noticed.
        typeInto(w, IDC_INPUT_PATH, "typed input");
        typeInto(w, IDC_OUTPUT_PATH, "typed output");
        clickControl(w, IDC_BROWSE_INPUT);
        clickControl(w, IDC_BROWSE_OUTPUT);
        QCOMPARE(answerer.pendingAnswers(), 0);
        QCOMPARE(lineEdit(w, IDC_INPUT_PATH)->text(), QStringLiteral("typed input"));
        QCOMPARE(lineEdit(w, IDC_OUTPUT_PATH)->text(), QStringLiteral("typed output"));
    });
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(answerer.unexpected(), 0);
}

// Picks a file that already exists in the save dialog. No question may follow, and since browsing
// only fills in the name, the file must keep its bytes until a command runs.
void MainDialogTest::browseOutputDoesNotAskBeforeReplacing()
{
    writeFile(path("existing.gb"), "keep me");
    CMainDialog dialog;
    ModalAnswerer answerer;
    answerer.expect([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        QVERIFY(files);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!files->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(files->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(files->defaultSuffix(), QStringLiteral("GB"));
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        // Typed with its suffix, so the default one is not added and the result is existing.gb.
        QTest::keyClicks(name, "existing.gb");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!files->isVisible());
    });
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        clickControl(w, IDC_BROWSE_OUTPUT);
        QCOMPARE(answerer.pendingAnswers(), 0);
        QCOMPARE(lineEdit(w, IDC_OUTPUT_PATH)->text(), path("existing.gb"));
    });
    QCOMPARE(answerer.texts(), QStringList()); // no "replace it?" box
    QCOMPARE(answerer.unexpected(), 0);
    QCOMPARE(readFile(path("existing.gb")), QByteArray("keep me"));
}

// The string alternates descriptions and patterns between bars. Blanks around a part are dropped
// and the pattern is added in brackets: "HZ Files (*.hz)" with " *.hz " gives "HZ Files (*.hz)
// (*.hz)". The pattern *.* becomes *, because in Qt *.* would match only names that contain a dot.
void MainDialogTest::filterStringBecomesNameFilters()
{
    QCOMPARE(
        mfc::nameFiltersFromFilterString(
            "GB Files (*.gb)| *.gb |HZ Files (*.hz)| *.hz | All files (*.*)| *.* ||"),
        (QStringList{"GB Files (*.gb) (*.gb)", "HZ Files (*.hz) (*.hz)", "All files (*.*) (*)"}));
    // Several patterns are separated by semicolons in the string and by blanks in a Qt filter. One
    // closing bar ends the list as well as two do.
    QCOMPARE(mfc::nameFiltersFromFilterString("Texts|*.txt;*.gb|"),
             QStringList{"Texts (*.txt *.gb)"});
    // An empty string gives an empty list, not a list with one empty filter.
    QCOMPARE(mfc::nameFiltersFromFilterString(""), QStringList());
}

// The ways to close fall into two groups. Enter and Exit end with IDOK but read the fields first,
// so a bad width prompts and the dialog stays open, which runModal reports as kLeftOpen. Esc and
// the close command end with IDCANCEL without reading anything, so a bad width goes unnoticed. The
// action texts must match the branches in closing().
void MainDialogTest::closing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("width");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList prompt{"Please enter an integer."};
    QTest::newRow("Enter in the input field") << "enter in input"
                                              << "80" << mfc::IDOK << none;
    QTest::newRow("Enter in the input field, bad width") << "enter in input"
                                                         << "x" << kLeftOpen << prompt;
    // Enter acts as OK here too, since a radio button does not take the key for itself.
    QTest::newRow("Enter on a radio button") << "enter on radio"
                                             << "80" << mfc::IDOK << none;
    QTest::newRow("Exit") << "click exit"
                          << "80" << mfc::IDOK << none;
    QTest::newRow("Exit, bad width") << "click exit"
                                     << "x" << kLeftOpen << prompt;
    QTest::newRow("Esc, bad width") << "escape"
                                    << "x" << mfc::IDCANCEL << none;
    QTest::newRow("close command, bad width") << "close"
                                              << "x" << mfc::IDCANCEL << none;
}

void MainDialogTest::closing()
{
    QFETCH(QString, action);
    QFETCH(QString, width);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    CMainDialog dialog;
    ModalAnswerer answerer;
    const int closedWith = runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        typeInto(w, IDC_LINE_WIDTH, width);
        if (action == "enter in input") {
            // Typing the width left the focus in the width field, so the input field has to be
            // clicked before Enter is sent.
            QTest::mouseClick(controlWidget(w, IDC_INPUT_PATH), Qt::LeftButton);
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        } else if (action == "enter on radio") {
            // Focus is set directly, since a click would also press the radio button.
            controlWidget(w, IDC_GB)->setFocus();
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        } else if (action == "click exit") {
            clickControl(w, mfc::IDOK);
        } else if (action == "escape") {
            QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        } else if (action == "close") {
            w->close();
        }
        // Lets events still queued by the action run before runModal looks at whether the window
        // is visible.
        QTest::qWait(20);
    });
    QCOMPARE(closedWith, result);
    QCOMPARE(answerer.texts(), messages);
    QVERIFY(!QFile::exists(path("out.gb")));
}

// A focused push button takes Enter for itself instead of leaving it to OK. On Format this shows
// the message about the missing input and keeps the dialog open; on Exit it closes the dialog.
void MainDialogTest::enterOnAPushButtonPressesIt()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    const int closedWith = runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        controlWidget(w, IDC_FORMAT)->setFocus();
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        QCOMPARE(answerer.texts(), QStringList{"Please supply the input file"});
        controlWidget(w, mfc::IDOK)->setFocus();
        // The Enter key of the number pad is a key code of its own in Qt, so it is tried here in
        // addition to the Return key used above.
        QTest::keyClick(w->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    });
    QCOMPARE(closedWith, mfc::IDOK);
}

void MainDialogTest::aboutOpensTheAboutBox()
{
    CMainDialog dialog;
    ModalAnswerer answerer;
    QStringList titles;
    // The About box is opened twice in one session to show that it can be used again after being
    // closed; each opening uses up one answer.
    for (int i = 0; i < 2; ++i) {
        answerer.expect([&](QWidget* modal) {
            titles << modal->windowTitle();
            QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
            QVERIFY(!modal->isVisible());
        });
    }
    const int closedWith = runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        clickControl(w, IDC_ABOUT);
        clickControl(w, IDC_ABOUT);
        QVERIFY(w->isVisible());
    });
    // Closing the About box must not close the main dialog, so the only thing that ends the
    // session is runModal itself.
    QCOMPARE(closedWith, kLeftOpen);
    QCOMPARE(titles, (QStringList{"About Tesselin", "About Tesselin"}));
    QCOMPARE(answerer.unexpected(), 0);
}

void MainDialogTest::boxesAndDialogsOpenOverTheMainDialog_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("messageBox"); // else a dialog, closed with Esc

    // The int{} makes the id exactly the type its column was declared with, which Qt Test requires
    // of every value in a row.
    QTest::newRow("path message") << "80"
                                  << "" << int{IDC_FORMAT} << true;
    QTest::newRow("width prompt") << "x"
                                  << "in.gb" << int{IDC_FORMAT} << true;
    QTest::newRow("result message") << "80"
                                    << "in.gb" << int{IDC_CONVERT} << true;
    QTest::newRow("About box") << "80"
                               << "" << int{IDC_ABOUT} << false;
    QTest::newRow("open dialog") << "80"
                                 << "" << int{IDC_BROWSE_INPUT} << false;
    QTest::newRow("save-as dialog") << "80"
                                    << "" << int{IDC_BROWSE_OUTPUT} << false;
}

// Every window a command opens belongs to the main dialog: centred over it (also after it was
// moved), modal to it, and known to the window system as its own, so it has no taskbar entry.
void MainDialogTest::boxesAndDialogsOpenOverTheMainDialog()
{
    QFETCH(QString, width);
    QFETCH(QString, input);
    QFETCH(int, command);
    QFETCH(bool, messageBox);
    writeFile(path("in.gb"), kGbText);

    CMainDialog dialog;
    ModalAnswerer answerer;
    // Filled in while the file dialog or About box is still showing, since its place cannot be
    // measured once it has closed. For message boxes the place is recorded with the box.
    std::optional<SeenPlace> dialogPlace;
    if (!messageBox) {
        answerer.expect([&](QWidget* modal) {
            dialogPlace = placeOf(modal);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
    }
    // Kept only to compare addresses with the recorded owner after the session; it is not followed
    // there.
    const QWidget* mainWindow = nullptr;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        mainWindow = w;
        // Away from the screen's centre, where a window of its own would open, with room for
        // the file dialog (larger than the main dialog) below and to the right.
        const QPoint moved(560, 480);
        w->move(moved);
        // The window system may carry out a move later, so the position is awaited before the
        // command opens a window that centres itself on it.
        QTRY_COMPARE(w->pos(), moved);
        typeInto(w, IDC_LINE_WIDTH, width);
        typeInto(w, IDC_INPUT_PATH, input);
        typeInto(w, IDC_OUTPUT_PATH, "out.hz");
        clickControl(w, command);
    });
    QCOMPARE(answerer.unexpected(), 0);
    QCOMPARE(answerer.boxes().size(), messageBox ? 1u : 0u);
    // Ensures that a place was recorded before the next line reads it.
    QVERIFY(messageBox || dialogPlace);
    const SeenPlace place = messageBox ? answerer.boxes().front().place : *dialogPlace;
    QCOMPARE(place.owner, mainWindow);
    QVERIFY(place.transientForOwner);
    QCOMPARE(place.modality, Qt::WindowModal);
    // Where the window system reports no frames (Xvfb has no window manager), Qt allows for a
    // frame of its own guess, 10 pixels on the left and 40 above, when it centres a window.
    QVERIFY2(
        std::abs(place.offset.x()) <= 12 && std::abs(place.offset.y()) <= 42,
        qPrintable(
            QStringLiteral("%1, %2 off the centre").arg(place.offset.x()).arg(place.offset.y())));
}

void MainDialogTest::droppedFileNamesItsField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("type"); // of the dropped data
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("path"); // what the field then says; empty: the drop is refused

    // The two characters are E4 B8 AD and E6 96 87 in UTF-8, the bytes that are percent-encoded in
    // the row for the Chinese name.
    const QString chinese = QStringLiteral("/tmp/\u4E2D\u6587 notes.gb");
    // Both path fields must treat drops alike, so each gets the same seven rows.
    for (int field : {IDC_INPUT_PATH, IDC_OUTPUT_PATH}) {
        const char* name = field == IDC_INPUT_PATH ? "input" : "output";
        // As file managers send it: percent-encoded, CR LF after each line, comments allowed.
        QTest::addRow("%s: one file", name)
            << field << "text/uri-list" << QByteArray("file:///tmp/in%20put.gb\r\n")
            << "/tmp/in put.gb";
        QTest::addRow("%s: a Chinese name", name)
            << field << "text/uri-list"
            << QByteArray("# from a file manager\r\nfile:///tmp/%E4%B8%AD%E6%96%87%20notes.gb\r\n")
            << chinese;
        QTest::addRow("%s: localhost", name)
            << field << "text/uri-list" << QByteArray("file://localhost/tmp/a.hz\r\n")
            << "/tmp/a.hz";
        // Two files are refused outright, not cut down to the first, because the field holds a
        // single path.
        QTest::addRow("%s: two files", name)
            << field << "text/uri-list" << QByteArray("file:///tmp/a.gb\r\nfile:///tmp/b.gb\r\n")
            << "";
        QTest::addRow("%s: a web address", name)
            << field << "text/uri-list" << QByteArray("https://example.org/a.gb\r\n") << "";
        // A file URL may name a host. Only an empty host or localhost stands for this machine, so
        // "server" is refused although the scheme is file.
        QTest::addRow("%s: another machine's file", name)
            << field << "text/uri-list" << QByteArray("file://server/share/a.gb\r\n") << "";
        // A line edit takes dropped text by default, so the path fields have to turn this down
        // themselves, even when the text looks like a path.
        QTest::addRow("%s: plain text", name)
            << field << "text/plain" << QByteArray("/tmp/typed elsewhere.gb") << "";
    }
}

// A drop as the window system delivers it: the drag enters the field, and is dropped if the
// field accepted it. A file manager offers to copy, move or link.
void MainDialogTest::droppedFileNamesItsField()
{
    QFETCH(int, field);
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    // Hides the member function path() in this test; the name stands for the expected text here.
    QFETCH(QString, path);

    CMainDialog dialog;
    ModalAnswerer answerer;
    runModal(dialog, answerer, [&](mfc::DialogWindow* w) {
        // Text already in the field shows that an accepted drop replaces it and is not inserted
        // into it, and that a refused drop leaves it alone.
        typeInto(w, field, "typed");
        QLineEdit* edit = lineEdit(w, field);
        // Both events below keep only a pointer to this object, so it has to outlive them.
        QMimeData mime;
        mime.setData(type, data);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        const QPoint at = edit->rect().center();
        QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QCOMPARE(enter.isAccepted(), !path.isEmpty());
        // Sent even when the drag was refused, so the field has to turn down the drop itself and
        // cannot rely on having refused the drag.
        QDropEvent drop(QPointF(at), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &drop);
        QCOMPARE(drop.isAccepted(), !path.isEmpty());
        if (!path.isEmpty()) {
            QCOMPARE(drop.dropAction(), Qt::CopyAction); // never a move: the file stays put
            QCOMPARE(edit->text(), path);
        } else {
            QCOMPARE(edit->text(), QStringLiteral("typed"));
        }
        // The other path field is left as it was.
        const int other = field == IDC_INPUT_PATH ? IDC_OUTPUT_PATH : IDC_INPUT_PATH;
        // Nothing was typed into the other field, so it must still be empty, as it was when the
        // dialog opened.
        QCOMPARE(lineEdit(w, other)->text(), QString());
    });
    QCOMPARE(answerer.texts(), QStringList());
}

// Makes a main() that creates the QApplication and runs the class. The .moc file has to be
// included at the end because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
