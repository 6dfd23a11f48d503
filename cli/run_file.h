#pragma once
// One run of tesselin-cli: one INPUT to one OUTPUT, as the options say, with every line it has
// to say (the engine's diagnostics and the program's notes) written to one sink, in order.

#include <cstddef>
#include <string>

#include "cli/options.h"
#include "engine/io/byte_sink.h"
#include "engine/io/caller_descriptors.h"

namespace tesselin::cli {

struct FileRun {
    enum class Outcome {
        Done,       // OUTPUT holds the result
        Unchanged,  // neither GB nor HZ text: nothing written, OUTPUT left as it was
        Failed,     // the run did not take place; OUTPUT is as it was (or incomplete, if direct)
        UsageError, // the files given cannot go together (--rejected naming INPUT or OUTPUT)
    } outcome = Outcome::Done;
    unsigned long long rejectedBytes = 0;
    unsigned long long hzErrors = 0;
};

// Exit status of a usage error.
constexpr int kUsageError = 2;

// Whether a run that rejected bytes says so itself, or leaves it to a summary of many runs.
enum class RejectedNote { PerRun, InSummary };

// Whether the run shows its progress (on a terminal, once it has taken two seconds).
enum class Progress { Hidden, OnTerminal };

// inherited: the descriptors the process had at its start, the only ones /dev/fd/N may name.
FileRun runFile(const Options& options, const CallerDescriptors& inherited,
                const std::string& input, const std::string& output, ByteSink& messages,
                RejectedNote rejectedNote = RejectedNote::PerRun,
                Progress progress = Progress::Hidden);

} // namespace tesselin::cli
