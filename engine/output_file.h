#pragma once
// The output file of a path run. A regular file (new or existing) is written to a temporary
// file in its directory and put in place only when the run is complete, so a failed run leaves
// an existing file exactly as it was. Where the filesystem allows, the temporary file has no
// name until then (O_TMPFILE), so that a run that dies leaves nothing behind; elsewhere it is
// created exclusively under a hidden name. A symlink is followed: the file it points to is
// replaced and the link stays. An existing file that is not regular (a device, a FIFO) is
// written directly.

#include <string>

namespace tesselin {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False, with error() set, when the output cannot be written: a missing or unwritable
    // directory, a path that is a directory, an existing file the user may not write.
    bool open(const char* path);
    int fd() const { return fd_; }

    // Puts the written file in place; false, with error() set and nothing changed, on failure.
    bool commit();
    // Drops what was written; an existing file is as it was.
    void abandon();

    int error() const { return error_; }

private:
    bool fail();
    bool openTemporary();
    bool nameTemporary();
    bool replaceTarget();

    std::string target_;    // the file that is replaced (symlinks followed)
    std::string directory_; // target_'s directory
    std::string temporary_; // the temporary file's name; empty while it has none
    bool unnamed_ = false;  // the temporary file exists, without a name yet (O_TMPFILE)
    bool replaces_ = false; // target_ exists and is replaced
    bool created_ = false;  // the unnamed temporary file was linked in as a new target_
    int fd_ = -1;
    int error_ = 0;
};

} // namespace tesselin
