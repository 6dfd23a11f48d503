#pragma once
// The system's open-file and save-as dialogs, here Qt's own file dialog. Made for one command.
// The filter is the library's string of "description|pattern|" pairs ended by "|".

#include "ui/mfc/afx.h"

namespace mfc {

constexpr unsigned OFN_OVERWRITEPROMPT = 0x0002;
constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

class CFileDialog {
public:
    CFileDialog(bool openFileDialog, const char* defaultExt = nullptr,
                const char* fileName = nullptr, unsigned flags = 0, const char* filter = nullptr);

    // IDOK when the user confirmed a file, IDCANCEL otherwise.
    int DoModal();
    // The full path of the confirmed file.
    CString GetPathName() const { return pathName_; }

private:
    bool open_;
    CString defaultExt_;
    CString fileName_;
    unsigned flags_;
    CString filter_;
    CString pathName_;
};

// The filter pairs as Qt's name filters: "description (patterns)". A pattern list is split at
// ";" and trimmed; "*.*" matches every file (also names without a
// dot). The dialog shows only the descriptions.
QStringList nameFiltersFromFilterString(const CString& filter);

} // namespace mfc
