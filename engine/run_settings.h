#pragma once
// The settings of one run and the result codes of a run.

#include <cstdint>

namespace tesselin {

// The widest line the front ends accept.
constexpr std::int32_t kMaxUserWidth = 25600;

// Written by the front end before every run; the engine only reads them.
struct RunSettings {
    std::int32_t userWidth = 80; // line width of the Format command, 0 to kMaxUserWidth
    std::int32_t gbOutput = 1;   // Format output: 1 GB (8-bit), 0 HZ (7-bit)
    std::int32_t fixedMode = 0;  // Format paragraph model: 1 fixed, 0 variable
    // 1: stretches of common text are taken at once beside the automaton, with the same result;
    // 0: every token goes through the automaton, the reference the fast paths are tested against.
    std::int32_t fastPaths = 1;
};

// How each LF the engine writes is stored.
enum class LineEnd { CrLf, Lf };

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

// The command of a run: formatFlag nonzero is Format, 0 is GB<->HZ.
constexpr int kFormatCommand = 1;
constexpr int kConvertCommand = 0;

} // namespace tesselin
