/*
 * Carries one conversion from its options to an outcome and its messages. runFile fills RunOptions
 * and RunFiles with pointers to its own locals and arguments, calls runConversion once, then turns
 * the report into lines and a FileRun. Diagnostics pass through HzErrorCount on their way to the
 * caller's sink, so they are counted without being held back and precede the notes written after
 * the run. The helpers word a refusal, size the input for the progress display and tell what
 * became of the output.
 */
#include "cli/run_file.h"

#include <cstring>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/input_progress.h"
#include "cli/messages.h"
#include "engine/charsets/charset_filter.h"
#include "engine/conversion.h"

namespace tesselin::cli {

namespace {

// Passes the engine's diagnostics on and counts the HZ errors among them, also when a line
// comes in more than one write.
class HzErrorCount final : public ByteSink {
public:
    explicit HzErrorCount(ByteSink& to) : to_(to) {}
    bool write(const char* data, std::size_t n) override
    {
        for (std::size_t i = 0; i < n; ++i) {
            // Matches the prefix one byte at a time. On a mismatch an 'E' starts a new match at 1
            // and another byte falls back to 0; that is enough because 'E' stands only at the
            // start of kPrefix. In "EError" the second 'E' fails against 'r' but keeps matched_ at
            // 1.
            matched_ = data[i] == kPrefix[matched_] ? matched_ + 1 : (data[i] == kPrefix[0]);
            if (matched_ == kPrefix.size()) {
                ++count_;
                matched_ = 0;
            }
        }
        return to_.write(data, n);
    }
    unsigned long long count() const { return count_; }

private:
    static constexpr std::string_view kPrefix = "Error in HZ file at line ";
    ByteSink& to_;
    // Lives across write() calls, so a prefix cut between two writes still counts once.
    std::size_t matched_ = 0;
    unsigned long long count_ = 0;
};

void say(ByteSink& messages, const std::string& line)
{
    messages.write(line.data(), line.size());
}

// What a refused file is told, or the reason of errno.
std::string refusalText(const RunReport& report, const std::string& file)
{
    switch (report.refusal) {
    case Refusal::DirectoryNotWritable:
        return "the directory " + shown(directoryOf(file)) + " is not writable";
    case Refusal::OthersLink:
        return "not followed: a symlink of another user in a sticky directory that others may "
               "write";
    case Refusal::OthersFile:
        return "not written: a file of another user in a sticky directory that others may write";
    case Refusal::NoReader:
        return "no program reads this FIFO";
    case Refusal::SameAsInput: // the output's; the rejected-bytes file's is misused
        return "input file is output file";
    default:
        return std::strerror(report.error);
    }
}

// The size of a regular file as INPUT, or -1.
long long inputSize(const std::string& input)
{
    struct stat st {};
    const int got = input == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(input.c_str(), &st);
    // A pipe, a terminal or a failed stat gives -1, since st_size tells the length only for a
    // regular file.
    return got == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// The note after "No GB or HZ words are found in the file!": what became of OUTPUT.
std::string unchangedText(const std::string& output)
{
    if (output == "-") return "nothing written to standard output";
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return shown(output) + " not made";
    return shown(output) + " left as it was";
}

} // namespace

FileRun runFile(const Options& o, const CallerDescriptors& inherited, const std::string& input,
                const std::string& output, ByteSink& messages, RejectedNote rejectedNote,
                Progress progress)
{
    HzErrorCount diagnostics(messages);
    RunOptions runOptions;
    runOptions.callerDescriptors = &inherited;
    runOptions.lineEnd = o.lineEnd;
    runOptions.jobs = o.jobs;
    runOptions.diagnostics = &diagnostics;
    runOptions.syncBeforeReplace = o.syncBeforeReplace;
    // Must outlive the call of runConversion, as runOptions.filter points here, and is asked for
    // notes() and failure() after it.
    charsets::CharsetFilter charsets(
        {o.fromCode, o.toCode, o.dropUnmappable, charsets::outputTextOf(o.settings, o.command)});
    runOptions.filter = &charsets;
    std::optional<InputProgress> shownProgress;
    if (progress == Progress::OnTerminal && ::isatty(STDERR_FILENO) == 1) {
        shownProgress.emplace(charsets, inputSize(input));
        // The progress object is built on charsets and takes its place as the filter, while
        // charsets stays the one asked for notes and failures.
        runOptions.filter = &*shownProgress;
    }

    // "-" is the descriptor the process already has.
    RunFiles files;
    if (input == "-") {
        files.input.fd = STDIN_FILENO;
    } else {
        files.input.path = input.c_str();
    }
    if (output == "-") {
        files.output.fd = STDOUT_FILENO;
    } else {
        files.output.path = output.c_str();
    }
    // Rejected bytes go only where --rejected says; without it they are counted.
    const bool rejectedToStdout = o.rejectedPath == "-";
    if (rejectedToStdout) {
        files.rejected.fd = STDOUT_FILENO;
    } else if (!o.rejectedPath.empty()) {
        files.rejected.path = o.rejectedPath.c_str();
    }
    const RunReport report = runConversion(o.settings, files, o.command, runOptions);

    FileRun run;
    run.rejectedBytes = report.rejectedBytes;
    run.hzErrors = diagnostics.count();
    // A named string, so that failedFile can refer to it as it does to input or output; a report
    // whose role is neither of those falls to this name.
    const std::string rejectedName = rejectedToStdout ? "standard output" : o.rejectedPath;
    const std::string& failedFile = report.file == RunFileRole::Input    ? input
                                    : report.file == RunFileRole::Output ? output
                                                                         : rejectedName;
    for (const std::string& note : charsets.notes(input, output))
        say(messages, std::string(kProgram) + ": " + note + "\n");
    // Set ahead of the checks so that each early return below reports a failure unless it sets
    // another outcome.
    run.outcome = FileRun::Outcome::Failed;
    // The filter's own reason is told in place of the general one; when it has none, the switch
    // below words the failure.
    if (report.result == kRunFailed) {
        if (const auto why = charsets.failure(input)) {
            say(messages, std::string(kProgram) + ": " + *why + "\n");
            return run;
        }
    }
    switch (report.result) {
    case kRunDone:
        break;
    case kInputNotOpened:
        say(messages, aboutFile(failedFile, std::strerror(report.error)));
        return run;
    case kOutputNotOpened:
        // Only the rejected-bytes file clashing with another is a usage error; OUTPUT naming INPUT
        // goes on to refusalText and counts as Failed.
        if (report.file == RunFileRole::Rejected &&
            (report.refusal == Refusal::SameAsInput || report.refusal == Refusal::SameAsOutput)) {
            say(messages, std::string(kProgram) + ": --rejected names the " +
                              (report.refusal == Refusal::SameAsInput ? "input" : "output") +
                              " file\nTry '" + kProgram + " --help' for more information.\n");
            run.outcome = FileRun::Outcome::UsageError;
            return run;
        }
        say(messages, aboutFile(report.file == RunFileRole::Output && output == "-"
                                    ? std::string("standard output")
                                    : failedFile,
                                refusalText(report, failedFile)));
        return run;
    // An error of 0 is told as out of memory. The ending depends on outputWrittenDirectly, since a
    // direct write may leave part of the result behind.
    default: {
        const char* const reading = report.file == RunFileRole::Input ? "read" : "run";
        const char* const kept =
            report.outputWrittenDirectly ? "output incomplete" : "output left as it was";
        say(messages, aboutFile(failedFile, std::string(reading) + " failed: " +
                                                (report.error != 0 ? std::strerror(report.error)
                                                                   : "out of memory") +
                                                "; " + kept));
        return run;
    }
    }

    // Only kRunDone gets here. This return comes before the line on rejected bytes, so their count
    // is then told only through run.rejectedBytes.
    if (report.neitherEncoding) {
        run.outcome = FileRun::Outcome::Unchanged;
        say(messages, aboutFile(input, "no GB or HZ text; " + unchangedText(output)));
        return run;
    }
    run.outcome = FileRun::Outcome::Done;
    // One line on the rejected bytes, after every run that rejected any.
    const unsigned long long n = report.rejectedBytes;
    // The count is already in run.rejectedBytes, so a caller that asked for InSummary can still
    // add it up.
    if (n == 0 || rejectedNote == RejectedNote::InSummary) return run;
    if (o.rejectedPath.empty()) {
        say(messages, std::string(kProgram) + ": " + rejectedBytesText(n) +
                          " left out; keep them with --rejected FILE\n");
    } else {
        say(messages, std::string(kProgram) + ": " + rejectedBytesText(n) + " written to " +
                          (rejectedToStdout ? "standard output" : shown(o.rejectedPath)) + "\n");
    }
    return run;
}

} // namespace tesselin::cli
