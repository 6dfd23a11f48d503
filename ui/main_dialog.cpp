#include "ui/main_dialog.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

#include "engine/charsets/charset_filter.h"
#include "engine/conversion.h"
#include "ui/about_dialog.h"
#include "ui/mfc/data_exchange.h"
#include "ui/mfc/dialog_window.h"
#include "ui/mfc/file_dialog.h"
#include "ui/mfc/message_box.h"
#include "ui/resource_ids.h"
#include "ui/run_details.h"

using namespace mfc;

namespace {

// Labels alternate with their patterns, split by '|', and '||' ends the list.
const char kFileFilter[] = "GB Files (*.gb)| *.gb |HZ Files (*.hz)| *.hz | All files (*.*)| *.* ||";

} // namespace

// No entry names IDOK or IDCANCEL, so buttons with those ids would get the base class's handlers.
const CommandEntry CMainDialog::commandTable[] = {
    {IDC_FIXED, commandHandler(&CMainDialog::onFixed)},
    {IDC_FORMAT, commandHandler(&CMainDialog::onFormat)},
    {IDC_VARIABLE, commandHandler(&CMainDialog::onVariable)},
    {IDC_BROWSE_INPUT, commandHandler(&CMainDialog::onBrowseInput)},
    {IDC_BROWSE_OUTPUT, commandHandler(&CMainDialog::onBrowseOutput)},
    {IDC_CONVERT, commandHandler(&CMainDialog::onConvert)},
    {IDC_ABOUT, commandHandler(&CMainDialog::onAbout)},
};

CMainDialog::CMainDialog() : CDialog(IDD_MAIN_DIALOG) {}

std::span<const CommandEntry> CMainDialog::GetCommandTable() const
{
    return commandTable;
}

void CMainDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_GB, outputEncoding);
    DDX_Text(pDX, IDC_INPUT_PATH, inputPath);
    DDX_Text(pDX, IDC_LINE_WIDTH, lineWidth);
    // When this check fails, lineWidth already holds the rejected number, while paragraphModel and
    // outputPath, exchanged later, keep their old values.
    DDV_MinMaxUInt(pDX, lineWidth, 0, tesselin::kMaxUserWidth);
    DDX_Radio(pDX, IDC_VARIABLE, paragraphModel);
    DDX_Text(pDX, IDC_OUTPUT_PATH, outputPath);
}

bool CMainDialog::OnInitDialog()
{
    // The control can be found here because DoModal creates the window before it calls
    // OnInitDialog.
    labelButton.AutoLoad(IDC_LABEL, this); // its result does not matter: the label is decoration
    const bool result = CDialog::OnInitDialog();
    // A file dragged from a file manager onto a file name field names that file.
    for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_PATH}) {
        if (CWnd* field = GetDlgItem(id)) field->DragAcceptFiles();
    }
    return result;
}

void CMainDialog::onFixed()
{
    // A failed exchange, such as letters in the width field, leaves the field's enabled state as
    // it was.
    if (!UpdateData(true)) return;
    if (paragraphModel == 1) {
        if (CWnd* width = GetDlgItem(IDC_LINE_WIDTH)) width->EnableWindow(true);
    }
}

void CMainDialog::onVariable()
{
    // Disabling the width field does not take it out of the exchange: DoDataExchange still reads
    // and checks its text in Variable mode.
    if (!UpdateData(true)) return;
    if (paragraphModel == 0) {
        if (CWnd* width = GetDlgItem(IDC_LINE_WIDTH)) width->EnableWindow(false);
    }
}

void CMainDialog::onFormat()
{
    runCommand(tesselin::Command::Format);
}

void CMainDialog::onConvert()
{
    runCommand(tesselin::Command::Convert);
}

void CMainDialog::onBrowseInput()
{
    CFileDialog dialog(true, "GB", kFileFilter);
    if (dialog.DoModal() != IDOK) return;
    inputPath = dialog.GetPathName();
    // The control must get the path too: the next UpdateData(true) reads the control and would
    // overwrite a path held only in the member.
    if (CWnd* field = GetDlgItem(IDC_INPUT_PATH)) field->SetWindowText(inputPath);
}

void CMainDialog::onBrowseOutput()
{
    CFileDialog dialog(false, "GB", kFileFilter);
    if (dialog.DoModal() != IDOK) return;
    outputPath = dialog.GetPathName();
    if (CWnd* field = GetDlgItem(IDC_OUTPUT_PATH)) field->SetWindowText(outputPath);
}

void CMainDialog::onAbout()
{
    CAboutDialog about;
    about.DoModal();
}

void CMainDialog::runCommand(tesselin::Command command)
{
    if (!UpdateData(true)) return;
    if (inputPath.isEmpty()) {
        AfxMessageBox(QStringLiteral("Please supply the input file"));
        return;
    }
    if (outputPath.isEmpty()) {
        AfxMessageBox(QStringLiteral("Please supply the output file"));
        return;
    }

    tesselin::RunSettings settings;
    settings.outputEncoding =
        outputEncoding == 0 ? tesselin::OutputEncoding::Gb : tesselin::OutputEncoding::Hz;
    settings.paragraphModel =
        paragraphModel == 0 ? tesselin::ParagraphModel::Variable : tesselin::ParagraphModel::Fixed;
    settings.userWidth = lineWidth;

    // Rejected bytes go to standard output and diagnostics to standard error, through stdio's
    // buffers (rejected bytes come one at a time); neither changes the outcome the user is told,
    // and what the diagnostics said is offered behind it.
    tesselin::FileSink rejected(stdout);
    tesselin::FileSink standardError(stderr);
    RunDetails details(standardError);
    tesselin::RunOptions options;
    options.rejected = &rejected;
    options.diagnostics = &details;
    // An input whose start is UTF-8 or UTF-16 is read in that set and its GB text written in
    // it, as tesselin-cli does without -f; every other input is GB2312 bytes as they are.
    tesselin::charsets::CharsetFilter charsets(
        {{}, {}, false, tesselin::charsets::outputTextOf(settings, command)});
    options.filter = &charsets;

    const QByteArray input = QFile::encodeName(inputPath);
    const QByteArray output = QFile::encodeName(outputPath);
    tesselin::RunReport report;
    const auto run = [&] {
        report = tesselin::runConversion(settings, input.constData(), output.constData(), command,
                                         options);
        std::fflush(stdout);
    };
    if (window()) {
        window()->runWhileBusy(run);
    } else {
        run();
    }
    const std::string& inputSet = charsets.inputSet();
    QString more = details.text(report, inputSet.empty() ? QStringLiteral("GB2312")
                                                         : QString::fromStdString(inputSet));
    // Why the input's set stopped the run: where, and what to do.
    if (const auto why = charsets.failure(input.toStdString())) {
        std::fprintf(stderr, "%s\n", why->c_str());
        more = QString::fromStdString(*why) + QStringLiteral("\n\n") + more;
    }
    switch (report.result) {
    case tesselin::kRunDone:
        AfxMessageBox(QStringLiteral("Operation completed!"), more);
        break;
    case tesselin::kInputNotOpened:
        AfxMessageBox(QStringLiteral("Fail to open input file"));
        break;
    case tesselin::kOutputNotOpened:
        AfxMessageBox(QStringLiteral("Fail to open output file"));
        break;
    default:
        AfxMessageBox(QStringLiteral("Operation failed!"), more);
        break;
    }
}
