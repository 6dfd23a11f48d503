#pragma once
// The main dialog (template 101): the two file names, the paragraph model, the line width, the
// output encoding, and one button per command. A command exchanges the fields, copies the
// settings into the engine's RunSettings, runs the conversion and reports its result.

#include <cstdint>

#include "engine/run_settings.h"
#include "ui/mfc/bitmap_button.h"
#include "ui/mfc/dialog.h"

class CMainDialog : public mfc::CDialog {
public:
    CMainDialog();
    // The input field's text when the dialog opens (a file the program was started with).
    void setInitialInputPath(const mfc::CString& path) { inputPath = path; }

protected:
    void DoDataExchange(mfc::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    std::span<const mfc::CommandEntry> GetCommandTable() const override;

private:
    void onFixed();
    void onFormat();
    void onVariable();
    void onBrowseInput();
    void onBrowseOutput();
    void onConvert();
    void onAbout();

    // Exchanges the fields, checks the paths, runs the command and shows its result.
    void runCommand(tesselin::Command command);

    static const mfc::CommandEntry commandTable[];

    mfc::CBitmapButton labelButton;
    std::int16_t outputEncoding = 0; // 0 GB, 1 HZ, -1 none checked
    mfc::CString inputPath;
    std::uint16_t lineWidth = 80;
    std::int16_t paragraphModel = 1; // 0 Variable, 1 Fixed, -1 none checked
    mfc::CString outputPath;
};
