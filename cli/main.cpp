// tesselin-cli: the engine's command-line front end.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/help_text.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run_file.h"
#include "cli/run_many.h"
#include "engine/charsets/charset_filter.h"
#include "engine/io/caller_descriptors.h"
#include "engine/io/process_guard.h"

namespace {

using tesselin::cli::kProgram;
using tesselin::cli::kUsageError;
using tesselin::cli::Options;

// One INPUT to one OUTPUT, its lines said on standard error as they come.
int runOne(const Options& o, const tesselin::CallerDescriptors& inherited)
{
    tesselin::FileSink messages(stderr);
    using tesselin::cli::Progress;
    using tesselin::cli::RejectedNote;
    switch (tesselin::cli::runFile(o, inherited, o.input, o.output, messages, RejectedNote::PerRun,
                                   Progress::OnTerminal)
                .outcome) {
    case tesselin::cli::FileRun::Outcome::Done:
    case tesselin::cli::FileRun::Outcome::Unchanged:
        return 0;
    case tesselin::cli::FileRun::Outcome::Failed:
        return 1;
    case tesselin::cli::FileRun::Outcome::UsageError:
        return kUsageError;
    }
    return 1;
}

// Standard output is checked to its close, as GNU tools check it: a failed write of the help
// or of the version (a full disk, a closed descriptor) is an error.
int closeStdout(int status)
{
    // The error flag is read before the close, as the stream may not be touched afterwards. Output
    // is buffered, so a full disk may show only when fclose flushes; fclose stands first in the
    // condition so that it runs even if an earlier write failed.
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed) {
        const int error = errno;
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(error));
        // A status that already tells of a failure is kept, so 2 stays 2; only a 0 becomes 1.
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else opens a file: only the descriptors inherited now are the caller's
    // to name as /dev/fd/N, the run's files must not take a standard descriptor's number, and
    // a signal must not leave a temporary file behind.
    const tesselin::CallerDescriptors inherited = tesselin::CallerDescriptors::openNow();
    tesselin::openClosedStandardDescriptors();
    tesselin::removeTemporariesOnSignals();

    Options options;
    std::string error;
    if (!tesselin::cli::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.c_str(), kProgram);
        return kUsageError;
    }
    switch (options.action) {
    case Options::Action::Help:
        std::fputs(tesselin::cli::helpText().c_str(), stdout);
        return closeStdout(0);
    case Options::Action::Version:
        std::printf("%s %s\n", kProgram, TESSELIN_VERSION);
        return closeStdout(0);
    case Options::Action::Run:
        break;
    }
    if (options.many != Options::Many::None)
        return closeStdout(tesselin::cli::runMany(options, inherited));
    return closeStdout(runOne(options, inherited));
}
