// tesselin-cli: the engine's command-line front end.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "cli/charset_filter.h"
#include "cli/options.h"
#include "engine/caller_descriptors.h"
#include "engine/conversion.h"
#include "engine/process_guard.h"

namespace {

using tesselin::cli::Options;

constexpr const char* kProgram = "tesselin-cli";

const char* const kHelp =
    "Usage: tesselin-cli convert [OPTION]... INPUT OUTPUT\n"
    "  or:  tesselin-cli format [OPTION]... INPUT OUTPUT\n"
    "Convert a GB2312 text between GB and HZ, or reflow it into paragraphs.\n"
    "\n"
    "  convert          find out whether INPUT is GB or HZ (whichever comes first: a GB\n"
    "                   character or a complete ~{...~} stretch) and write the other;\n"
    "                   GB becomes HZ wrapped at 80 columns\n"
    "  format           reflow INPUT into paragraphs under a line width\n"
    "\n"
    "Options of format:\n"
    "  -w, --width=N    line width, 0 to 25600 (default 80): of every line in the fixed\n"
    "                   model; of each paragraph's first line in the variable model,\n"
    "                   whose later lines take the length of that first line\n"
    "      --fixed      a blank line or an indented line starts a paragraph (default)\n"
    "      --variable   blank lines separate paragraphs; a paragraph's first line sets\n"
    "                   its width, its second line the indent\n"
    "      --gb         write GB, 8-bit (default)\n"
    "      --hz         write HZ, 7-bit\n"
    "Options of both:\n"
    "  -j, --jobs=N     convert with N threads side by side, 1 to 16 (default: the\n"
    "                   number of online CPUs, at most 16); the output is the same\n"
    "                   byte for byte, and -j 1 runs on one thread\n"
    "      --lf         end output lines with LF instead of CR LF\n"
    "      --rejected=FILE  write the bytes no rule takes to FILE, put in place with\n"
    "                   OUTPUT, or to standard output for - (the default, except that\n"
    "                   they are dropped when OUTPUT is standard output and left out\n"
    "                   when standard output is a terminal)\n"
    "      --no-sync    replace an existing OUTPUT without waiting for its new data to\n"
    "                   reach the disk (faster; a power loss may then leave it empty)\n"
    "  -f, --from-code=CHARSET  read INPUT in CHARSET (UTF-8, GBK, GB18030, any name\n"
    "                   iconv knows), converted to GB2312 as it is read; a character\n"
    "                   with no GB2312 form stops the run (default: GB2312, the bytes\n"
    "                   as they are)\n"
    "  -t, --to-code=CHARSET  write GB text in CHARSET (default GB2312); HZ text is\n"
    "                   the same in every ASCII-based set\n"
    "  -c               with -f, leave out the characters that have no GB2312 form\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "INPUT or OUTPUT may be - for standard input or output. OUTPUT is replaced only when\n"
    "the run is complete; a failed run leaves it as it was. Diagnostics (HZ errors, an\n"
    "input with neither GB nor HZ text) go to standard error.\n"
    "\n"
    "Without -f the input must be GB2312. The lead bytes of GBK and GB18030 (0x81-0xA0)\n"
    "begin no GB2312 character: format rejects them; convert copies them unchanged into\n"
    "its output (an HZ output is then not 7-bit), except inside ~{...~} of an HZ input,\n"
    "where each is reported as an error. Read such files with -f GB18030; an input that\n"
    "looks like UTF-8 or holds those lead bytes is named on standard error.\n"
    "\n"
    "Examples:\n"
    "  tesselin-cli format -f UTF-8 -t UTF-8 -w 72 essay.txt essay.txt\n"
    "                   reflow UTF-8 Chinese text in place\n"
    "  tesselin-cli convert -t UTF-8 mail.hz mail.txt   an HZ archive to UTF-8\n"
    "  tesselin-cli convert -f UTF-8 note.txt note.hz   UTF-8 to HZ\n"
    "\n"
    "Exit status: 0 when the run took place, 1 when it did not, 2 for a usage error.\n";

// A file name as messages show it: as it is, or, when it holds control characters, quoted
// for the shell with those characters escaped ('a'$'\n''b'), as GNU tools show such names.
std::string shown(const std::string& name)
{
    bool plain = true;
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) plain = false;
    }
    if (plain) return name;
    std::string out;
    bool inQuote = false;
    for (const unsigned char c : name) {
        const bool control = c < 0x20 || c == 0x7F;
        if (control) {
            if (inQuote) out += '\'';
            inQuote = false;
            static const char kNamed[] = "\a\b\t\n\v\f\r"; // as $'\a' ... $'\r'
            const char* named = c != 0 ? std::strchr(kNamed, c) : nullptr;
            char escaped[8];
            if (named != nullptr) {
                std::snprintf(escaped, sizeof escaped, "$'\\%c'", "abtnvfr"[named - kNamed]);
            } else {
                std::snprintf(escaped, sizeof escaped, "$'\\%03o'", c);
            }
            out += escaped;
        } else {
            if (!inQuote) out += '\'';
            inQuote = true;
            if (c == '\'') {
                out += "'\\''";
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (inQuote) out += '\'';
    return out;
}

void complain(const std::string& file, const std::string& what)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, shown(file).c_str(), what.c_str());
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr int kUsageError = 2;

// What a refused file is told, or the reason of errno.
std::string refusalText(const tesselin::RunReport& report, const std::string& file)
{
    switch (report.refusal) {
    case tesselin::Refusal::DirectoryNotWritable:
        return "the directory " + shown(directoryOf(file)) + " is not writable";
    case tesselin::Refusal::OthersLink:
        return "not followed: a symlink of another user in a sticky directory that others may "
               "write";
    case tesselin::Refusal::OthersFile:
        return "not written: a file of another user in a sticky directory that others may write";
    case tesselin::Refusal::NoReader:
        return "no program reads this FIFO";
    case tesselin::Refusal::SameAsInput: // the output's; the rejected-bytes file's is misused
        return "input file is output file";
    default:
        return std::strerror(report.error);
    }
}

std::string bytesText(unsigned long long n)
{
    return std::to_string(n) + (n == 1 ? " rejected byte" : " rejected bytes");
}

int run(const Options& o, const tesselin::CallerDescriptors& inherited)
{
    tesselin::FileSink diagnostics(stderr);
    tesselin::RunOptions runOptions;
    runOptions.callerDescriptors = &inherited;
    runOptions.lineEnd = o.lineEnd;
    runOptions.jobs = o.jobs;
    runOptions.diagnostics = &diagnostics;
    runOptions.syncBeforeReplace = o.syncBeforeReplace;
    // The character sets: pieces converted side by side by up to four threads a side (iconv
    // goes at some 250 MB/s a thread, more than the engine takes on all cores), within the
    // run's job count, one with -j 1.
    constexpr int kMaxCharsetThreads = 4;
    const auto threads =
        static_cast<std::size_t>(std::min(tesselin::resolveJobs(o.jobs), kMaxCharsetThreads));
    tesselin::cli::CharsetFilter charsets({o.fromCode, o.toCode, o.dropUnmappable, threads});
    runOptions.filter = &charsets;

    // The files first: "-" is the descriptor the process already has.
    tesselin::RunFiles files;
    if (o.input == "-") {
        files.input.fd = STDIN_FILENO;
    } else {
        files.input.path = o.input.c_str();
    }
    if (o.output == "-") {
        files.output.fd = STDOUT_FILENO;
    } else {
        files.output.path = o.output.c_str();
    }
    // Rejected bytes: to their file, or to standard output, but not when it is a terminal
    // (raw bytes would mix with the prompt) and not when it holds the result.
    const bool rejectedToStdout = o.rejectedPath.empty() || o.rejectedPath == "-";
    // An explicit "--rejected -" is written wherever standard output goes.
    const bool terminal = o.rejectedPath.empty() && ::isatty(STDOUT_FILENO) == 1;
    if (!rejectedToStdout) {
        files.rejected.path = o.rejectedPath.c_str();
    } else if (!terminal && !(o.rejectedPath.empty() && o.output == "-")) {
        files.rejected.fd = STDOUT_FILENO;
        files.rejectedUnlessOutput = o.rejectedPath.empty();
    }
    const tesselin::RunReport report =
        tesselin::runConversion(o.settings, files, o.formatFlag, runOptions);

    const std::string rejectedName = rejectedToStdout ? "standard output" : o.rejectedPath;
    const std::string& failedFile = report.file == tesselin::RunFileRole::Input    ? o.input
                                    : report.file == tesselin::RunFileRole::Output ? o.output
                                                                                   : rejectedName;
    for (const std::string& note : charsets.notes(o.input, o.output))
        std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    if (report.result == tesselin::kRunFailed) {
        if (const auto why = charsets.failure(o.input)) {
            std::fprintf(stderr, "%s: %s\n", kProgram, why->c_str());
            return 1;
        }
    }
    switch (report.result) {
    case tesselin::kRunDone:
        break;
    case tesselin::kInputNotOpened:
        complain(failedFile, std::strerror(report.error));
        return 1;
    case tesselin::kOutputNotOpened:
        if (report.file == tesselin::RunFileRole::Rejected &&
            (report.refusal == tesselin::Refusal::SameAsInput ||
             report.refusal == tesselin::Refusal::SameAsOutput)) {
            std::fprintf(stderr,
                         "%s: --rejected names the %s file\nTry '%s --help' for more "
                         "information.\n",
                         kProgram,
                         report.refusal == tesselin::Refusal::SameAsInput ? "input" : "output",
                         kProgram);
            return kUsageError;
        }
        complain(report.file == tesselin::RunFileRole::Output && o.output == "-"
                     ? std::string("standard output")
                     : failedFile,
                 refusalText(report, failedFile));
        return 1;
    default: {
        const char* const reading = report.file == tesselin::RunFileRole::Input ? "read" : "run";
        const char* const kept =
            report.outputWrittenDirectly ? "output incomplete" : "output left as it was";
        complain(failedFile,
                 std::string(reading) + " failed: " +
                     (report.error != 0 ? std::strerror(report.error) : "out of memory") + "; " +
                     kept);
        return 1;
    }
    }

    // One line on where the rejected bytes went, after every run that rejected any.
    const unsigned long long n = report.rejectedBytes;
    if (n == 0) return 0;
    if (terminal) {
        std::fprintf(stderr,
                     "%s: %s left out: standard output is a terminal; keep them with "
                     "--rejected FILE\n",
                     kProgram, bytesText(n).c_str());
    } else if (files.rejected.fd < 0 && files.rejected.path == nullptr) {
        std::fprintf(stderr,
                     "%s: %s dropped: standard output holds the result; keep them with "
                     "--rejected FILE\n",
                     kProgram, bytesText(n).c_str());
    } else if (report.rejectedDropped) {
        std::fprintf(stderr,
                     "%s: %s dropped: OUTPUT is standard output; keep them with --rejected "
                     "FILE\n",
                     kProgram, bytesText(n).c_str());
    } else {
        std::fprintf(stderr, "%s: %s written to %s\n", kProgram, bytesText(n).c_str(),
                     rejectedToStdout ? "standard output" : shown(o.rejectedPath).c_str());
    }
    return 0;
}

// Standard output is checked to its close, as GNU tools check it: a failed write of the help
// or of the version (a full disk, a closed descriptor) is an error.
int closeStdout(int status)
{
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed) {
        const int error = errno;
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, std::strerror(error));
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
        std::fputs(kHelp, stdout);
        return closeStdout(0);
    case Options::Action::Version:
        std::printf("%s %s\n", kProgram, TESSELIN_VERSION);
        return closeStdout(0);
    case Options::Action::Run:
        break;
    }
    return closeStdout(run(options, inherited));
}
