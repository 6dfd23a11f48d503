#pragma once
// How a run ended: its result code, and why a file of it was refused.

namespace tesselin {

// Result codes of a run.
enum RunResult : int {
    kRunDone = 0,          // input read to its end, output written and in place
    kInputNotOpened = -1,  // nothing else was done
    kOutputNotOpened = -2, // the input was closed again, nothing else was done
    kRunFailed = -3,       // both files opened, then a read, write, close or rename failed;
                           // an existing output is exactly as it was
};

// Why a file of a run was refused, beyond its errno.
enum class Refusal {
    None,
    DirectoryNotWritable, // no file can be made in the output's directory
    OthersLink,           // a symlink of another user in a sticky directory others may write
    OthersFile,           // a FIFO or regular file of another user in such a directory
    NoReader,             // a FIFO that no program reads
    SameAsInput,          // the file (the output written directly, or the rejected-bytes
                          // file) is the input
    SameAsOutput,         // the rejected-bytes file is the output
};

} // namespace tesselin
