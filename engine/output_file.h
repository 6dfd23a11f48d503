#pragma once
// The output file of a path run. A regular file (new or existing) is written to a temporary
// file created exclusively in its directory and renamed over it only when the run is complete,
// so a failed run leaves an existing file exactly as it was. A symlink is followed: the file it
// points to is replaced and the link stays. An existing file that is not regular (a device,
// a FIFO) is written directly.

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

    std::string target_;    // the file that is replaced (symlinks followed)
    std::string temporary_; // empty when writing directly
    int fd_ = -1;
    int error_ = 0;
};

} // namespace tesselin
