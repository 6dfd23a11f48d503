#pragma once
// The system's open-file and save-as dialogs: the desktop's own where Qt's platform theme offers
// one (GTK, the XDG desktop portal), else Qt's own file dialog. Made for one command,
// with no initial file name and no flags: the open dialog does not require the file to exist and
// the save dialog does not ask before replacing one. The filter is the library's string of
// "description|pattern|" pairs ended by "|".

#include "ui/mfc/afx.h"

namespace mfc {

class CFileDialog {
public:
    // defaultExt is added to a typed file name that has none.
    CFileDialog(bool openFileDialog, const char* defaultExt, const char* filter);

    // IDOK when the user confirmed a file, IDCANCEL otherwise.
    int DoModal();
    // The full path of the confirmed file.
    CString GetPathName() const { return pathName_; }

private:
    bool open_;
    CString defaultExt_;
    CString filter_;
    CString pathName_;
};

// The filter pairs as Qt's name filters: "description (patterns)". A pattern list is split at
// ";" and trimmed; "*.*" matches every file (also names without a
// dot). The dialog shows only the descriptions.
QStringList nameFiltersFromFilterString(const CString& filter);

} // namespace mfc
