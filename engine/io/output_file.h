#pragma once
// An output file of a path run (the output, the rejected-bytes file). How it is written is
// chosen once, when it is opened:
//  - direct: a device, a FIFO, or one of the process's own descriptors (/dev/stdout,
//    /dev/fd/N, /proc/self/fd/N) is written as the run goes;
//  - unnamed new, unnamed replacing: a regular file is written to a temporary file without a
//    name (O_TMPFILE) in its directory, which is linked in as the new file, or named and
//    renamed over the old one, only when the run is complete;
//  - named temporary: where a file without a name cannot be linked in (no /proc and no
//    privilege, or a filesystem without O_TMPFILE), the temporary file has a hidden name from
//    the start, removed again when the run fails or a signal ends it.
// So a failed run leaves an existing file exactly as it was. The file's directory is opened
// first, one component at a time, and everything after works relative to it, with O_NOFOLLOW,
// so that no name can be swapped between a check and its use and a directory path near
// PATH_MAX does not matter. Symlinks are followed by this walk, not by the kernel (a link as
// the last name stays a link): in a sticky directory that others may write, a symlink at any
// level of the path or of a link's target is followed only when it belongs to the user or to
// the directory's owner, whatever fs.protected_symlinks says, and a FIFO or a regular file as
// the last name is used only on the same terms. A replaced file keeps its owner, permission
// bits, ACL and extended attributes; a new file gets what open(O_CREAT, 0666) gives in its
// directory.

#include <string>

#include <sys/stat.h>

#include "engine/run_result.h"

namespace tesselin {

class CallerDescriptors;

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False, with error() and refusal() set and nothing changed, when the output cannot be
    // written. `syncBeforeReplace`: the new data reach the disk before they replace a file.
    // `caller`: the descriptors a path may name (/dev/fd/N), others fail with EBADF as closed
    // ones do; nullptr lets a path name any open descriptor.
    bool open(const char* path, bool syncBeforeReplace = true,
              const CallerDescriptors* caller = nullptr);
    int fd() const { return fd_; }
    // The run writes into the file itself: a failed run leaves what it wrote.
    bool direct() const { return strategy_ == Strategy::Direct; }
    // The file is one the run made (not yet in place): blocks may be reserved beyond what is
    // written (FdSink::reserveAhead), which finish() gives back.
    bool madeByRun() const { return strategy_ != Strategy::None && strategy_ != Strategy::Direct; }

    // True when this output is the file `st` describes, or will take the place of the same
    // name as `other`.
    bool isFile(const struct stat& st) const;
    bool sharesNameWith(const OutputFile& other) const;

    // Everything that can still fail before the file is put in place (sync, name, close);
    // false with error() set. Then putInPlace(), which only renames or links.
    bool finish();
    bool putInPlace();
    // Drops what was written; an existing file is as it was.
    void abandon();

    int error() const { return error_; }
    Refusal refusal() const { return refusal_; }

private:
    enum class Strategy { None, Direct, UnnamedNew, UnnamedReplacing, NamedTemporary };

    bool fail(int error, Refusal refusal = Refusal::None);
    bool findTarget(const char* path);
    bool openDirectory(int base, const std::string& path, int& hops);
    bool useOwnDescriptor(int fd);
    bool openExisting(const struct stat& st);
    bool openTemporary();
    bool nameTemporary();
    bool renameOverTarget();
    bool dropBlocksAfterEnd();
    bool linkInNew();
    void copyMetadata(int from);
    void closeFd();

    Strategy strategy_ = Strategy::None;
    int directory_ = -1;     // the target's directory (O_PATH)
    std::string name_;       // the target's name in it
    bool exists_ = false;    // the target exists; target_ describes it
    struct stat target_ {};  // the existing target, or zero
    struct stat dirStat_ {}; // the directory
    bool ownsFd_ = true;     // false for one of the process's own descriptors
    bool sync_ = true;
    const CallerDescriptors* caller_ = nullptr;
    std::string temporary_; // the temporary file's name in directory_; empty while it has none
    int heldSlot_ = -1;     // its slot for removal on a signal
    int fd_ = -1;
    int error_ = 0;
    Refusal refusal_ = Refusal::None;
};

} // namespace tesselin
