// tesselin-cli: the engine's command-line front end.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "cli/options.h"
#include "engine/conversion.h"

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
    "      --rejected=FILE  write the bytes no rule takes to FILE (default: standard\n"
    "                   output, or dropped when OUTPUT is -)\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "INPUT or OUTPUT may be - for standard input or output. OUTPUT is replaced only when\n"
    "the run is complete; a failed run leaves it as it was. Diagnostics (HZ errors, an\n"
    "input with neither GB nor HZ text) go to standard error.\n"
    "\n"
    "The input must be GB2312. The lead bytes of GBK and GB18030 (0x81-0xA0) begin no\n"
    "GB2312 character: format rejects them; convert copies them unchanged into its\n"
    "output (an HZ output is then not 7-bit), except inside ~{...~} of an HZ input,\n"
    "where each is reported as an error. Convert such files first, e.g.\n"
    "iconv -f GB18030 -t GB2312//TRANSLIT.\n"
    "\n"
    "Exit status: 0 when the run took place, 1 when it did not, 2 for a usage error.\n";

void complain(const std::string& file, int error)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), std::strerror(error));
}

// Standard input as a seekable descriptor: GB<->HZ reads its input twice, so a pipe is first
// copied to an unnamed temporary file.
int seekableStdin()
{
    if (::lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0) return STDIN_FILENO;
    std::FILE* spool = std::tmpfile();
    if (spool == nullptr) return -1;
    const int fd = ::fileno(spool);
    char buf[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (::write(fd, buf, static_cast<std::size_t>(got)) != got) return -1;
    }
    return ::lseek(fd, 0, SEEK_SET) == 0 ? fd : -1;
}

int run(const Options& o)
{
    std::FILE* rejectedFile = nullptr;
    if (!o.rejectedPath.empty()) {
        rejectedFile = std::fopen(o.rejectedPath.c_str(), "wb");
        if (rejectedFile == nullptr) {
            complain(o.rejectedPath, errno);
            return 1;
        }
    }
    tesselin::FileSink rejectedToFile(rejectedFile != nullptr ? rejectedFile : stdout);
    tesselin::FileSink diagnostics(stderr);
    tesselin::RunOptions runOptions;
    runOptions.lineEnd = o.lineEnd;
    runOptions.jobs = o.jobs;
    runOptions.diagnostics = &diagnostics;
    // With the result on standard output, rejected bytes would mix with it: drop them.
    if (rejectedFile != nullptr || o.output != "-") runOptions.rejected = &rejectedToFile;

    // "-" is the descriptor the process already has; GB<->HZ reads its input twice.
    tesselin::RunFiles files;
    if (o.input == "-") {
        files.input.fd = o.formatFlag == tesselin::kConvertCommand ? seekableStdin() : STDIN_FILENO;
        if (files.input.fd < 0) {
            complain("-", errno);
            return 1;
        }
    } else {
        files.input.path = o.input.c_str();
    }
    if (o.output == "-") {
        files.output.fd = STDOUT_FILENO;
    } else {
        files.output.path = o.output.c_str();
    }
    const tesselin::RunReport report =
        tesselin::runConversion(o.settings, files, o.formatFlag, runOptions);

    std::fflush(stdout);
    if (rejectedFile != nullptr && std::fclose(rejectedFile) != 0) {
        complain(o.rejectedPath, errno);
        return 1;
    }
    switch (report.result) {
    case tesselin::kRunDone:
        return 0;
    case tesselin::kInputNotOpened:
        complain(o.input, report.error);
        return 1;
    case tesselin::kOutputNotOpened:
        complain(o.output, report.error);
        return 1;
    default:
        std::fprintf(stderr, "%s: %s: run failed: %s; %s\n", kProgram, o.output.c_str(),
                     report.error != 0 ? std::strerror(report.error) : "out of memory",
                     o.output == "-" ? "output incomplete" : "output left as it was");
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!tesselin::cli::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.c_str(), kProgram);
        return 2;
    }
    switch (options.action) {
    case Options::Action::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case Options::Action::Version:
        std::printf("%s %s\n", kProgram, TESSELIN_VERSION);
        return 0;
    case Options::Action::Run:
        break;
    }
    return run(options);
}
