// tesselin-cli run as a user runs it: the real binary, real files, pipes and exit codes.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/scratch_dir.h"

namespace {

using tesselin::test::readFile;
using tesselin::test::ScratchDir;
using tesselin::test::writeFile;

// Starts the built program as a child process and compares its exit code, both output streams and
// the files it leaves with exact expectations. runCli wires the child's standard streams to pipes,
// files or a pseudo-terminal as a Launch asks, gathers what comes back with a poll loop and
// returns an Outcome. Tests take their paths from the scratch directory of the CliTest fixture.
// Many run a table of rows over the same files, so a row that checks a file first puts it into a
// known state.
struct Outcome {
    // Stays -1 when the pipes or the pseudo-terminal could not be set up, and is also -1 when a
    // signal ended the program.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// How the program is started besides its arguments.
struct Launch {
    std::string input;                  // fed on standard input
    std::string cwd;                    // the working directory, when not empty
    std::vector<int> closed;            // standard descriptors closed before the start
    std::string stdinFile;              // standard input opened on this file instead of the pipe
    off_t stdinOffset = 0;              // and read from this offset on
    std::string stdoutFile;             // standard output opened on this file (/dev/full)
    bool stdoutTerminal = false;        // standard output a pseudo-terminal, read into `out`
    bool stderrTerminal = false;        // standard error a pseudo-terminal, read into `err`
    uid_t uid = 0;                      // run as this user and group (needs root); 0: as we are
    std::string program = TESSELIN_CLI; // the binary: a copy where the second user can reach it
};

// Runs tesselin-cli with the arguments as `launch` says; collects standard output and error.
Outcome runCli(const std::vector<std::string>& args, const Launch& launch)
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    int terminal = -1; // the pseudo-terminal's master side, read in place of out[0] or err[0]
    std::string terminalName;
    if (launch.stdoutTerminal || launch.stderrTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
        terminalName = ptsname(terminal);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        const auto reopen = [](int fd, const std::string& file, int flags) {
            const int opened = open(file.c_str(), flags | O_NOCTTY);
            if (opened < 0 || dup2(opened, fd) != fd) _exit(125);
            close(opened);
        };
        if (!launch.stdinFile.empty()) reopen(0, launch.stdinFile, O_RDONLY);
        if (launch.stdinOffset != 0 && lseek(0, launch.stdinOffset, SEEK_SET) < 0) _exit(125);
        if (!launch.stdoutFile.empty()) reopen(1, launch.stdoutFile, O_WRONLY);
        if (terminal >= 0) {
            close(terminal);
            reopen(launch.stdoutTerminal ? 1 : 2, terminalName, O_RDWR);
        }
        for (const int fd : launch.closed)
            close(fd);
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        if (launch.uid != 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(launch.uid, launch.uid, launch.uid) != 0 ||
             setresuid(launch.uid, launch.uid, launch.uid) != 0))
            _exit(124);
        std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(launch.program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int& terminalRead = launch.stdoutTerminal ? out[0] : err[0];
    if (terminal >= 0) {
        close(terminalRead);
        terminalRead = terminal;
    }
    Outcome o;
    const std::string& input = launch.input;
    std::size_t written = 0;
    if (input.empty()) close(in[1]);
    // The input is written without blocking: a write of more than the pipe holds would wait
    // for the program to read, while the program may wait for its output to be read.
    if (!input.empty()) fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    bool inOpen = !input.empty(), outOpen = true, errOpen = true;
    int status = 0;
    bool ended = false;
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (inOpen) fds.push_back({in[1], POLLOUT, 0});
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        // A pseudo-terminal's master may never end by itself: once the program has ended, all
        // it wrote is there to read, and an empty poll ends the reading. However slow the
        // program, nothing stops reading while it runs.
        const int ready = poll(fds.data(), fds.size(), terminal >= 0 ? 100 : -1);
        if (ready == 0) {
            if (ended) break;
            ended = waitpid(pid, &status, WNOHANG) == pid;
            continue;
        }
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in[1]) {
                const ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 && errno == EAGAIN) continue;
                if (n < 0 || written == input.size()) {
                    close(in[1]);
                    inOpen = false;
                }
                continue;
            }
            char buf[65536];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            std::string& sink = p.fd == out[0] ? o.out : o.err;
            if (n > 0) {
                sink.append(buf, static_cast<std::size_t>(n));
            } else {
                (p.fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inOpen) close(in[1]);
    close(out[0]);
    close(err[0]);
    if (!ended) waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// Runs tesselin-cli with the arguments, feeding `input` on its standard input, in the
// directory `cwd` when one is given.
Outcome runCli(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& cwd = "")
{
    // The short form for tests that need nothing but input and a directory; everything else keeps
    // the defaults of Launch.
    Launch launch;
    launch.input = input;
    launch.cwd = cwd;
    return runCli(args, launch);
}

// Gives each test its own scratch directory, since a new fixture object is built for each one.
// Names such as "in" and "out" therefore cannot meet those of another test.
class CliTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without its
    // directory.
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << "no scratch directory"; }
    std::string path(const char* name) const { return dir_ / name; }
    ScratchDir dir_;
};

// 中文 in GB and in HZ.
const std::string kGb = "\xD6\xD0\xCE\xC4";
// The HZ form is the GB bytes with bit 7 cleared between the escapes: D6 D0 CE C4 becomes 56 50 4E
// 44, which reads "VPND".
const std::string kHz = "~{VPND~}";

TEST_F(CliTest, HelpAndVersion)
{
    const Outcome help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: tesselin-cli format [OPTION]... [INPUT [OUTPUT]]"),
              std::string::npos);
    EXPECT_NE(help.out.find("GB18030"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    std::size_t lineStart = 0;
    for (std::size_t end; (end = help.out.find('\n', lineStart)) != std::string::npos;
         lineStart = end + 1)
        EXPECT_LE(end - lineStart, 79U) << help.out.substr(lineStart, end - lineStart);
    const Outcome version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tesselin-cli " TESSELIN_PROJECT_VERSION "\n");
}

TEST_F(CliTest, UsageErrorsExitTwoAndPointToHelp)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"format", "a", "b", "c"},
        {"format", "-o", "x", "a", "b"},
        {"format", "-o", "", "a"},
        {"format", "--in-place"},
        {"format", "-i", "--output-dir", "d", "a"},
        {"format", "--output-dir=d", "-i", "a"},
        {"format", "--suffix", ".txt", "a"},
        {"format", "--suffix", ".txt", "-i", "a"},
        {"format", "-i", "-"},
        {"format", "-i", "-o", "x", "a"},
        {"format", "-i", "--rejected", "r", "a"},
        {"convert", "--in-place=yes", "a"},
        {"shuffle", "a", "b"},
        {"format", "--width", "abc", "a", "b"},
        {"format", "-w", "25601", "a", "b"},
        {"format", "--width=-1", "a", "b"},
        {"format", "-w"},
        {"format", "--bold", "a", "b"},
        {"format", "-x", "a", "b"},
        {"format", "--lf=yes", "a", "b"},
        {"format", "--v", "a", "b"}, // --variable or --version
        {"format", "--h", "a", "b"}, // --hz or --help
        {"format", "--rejected=", "a", "b"},
        {"format", "--rejected", "", "a", "b"},
        {"format", "-w", "", "a", "b"},
        {"format", "-w", "+72", "a", "b"},
        {"format", "-w", "72x", "a", "b"},
        {"format", "-w", "99999999999999999999", "a", "b"},
        {"format", "a", "b", "--width"},
        {"convert", "--hz", "a", "b"},
        {"convert", "a", "b", "--fixed"},
    };
    for (const auto& args : cases) {
        const Outcome o = runCli(args);
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("Try 'tesselin-cli --help'"), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
}

TEST_F(CliTest, WidthBoundsAreAccepted)
{
    writeFile(path("in"), "ab\n");
    // Both ends of the range are valid, and the value counts instead of the number of digits:
    // "0025600" is 25600. Leading zeros do not make a number octal, as "080" shows.
    for (const char* w : {"0", "25600", "080", "000072", "0025600"}) {
        const Outcome o = runCli({"format", "-w", w, path("in"), path("out")});
        EXPECT_EQ(o.exitCode, 0) << w << o.err;
    }
}

TEST_F(CliTest, OptionsAreReadWhereverTheyStandAndInEveryForm)
{
    // Width 4 in the fixed model, HZ output, LF line ends: two characters a line after the
    // leading blank line. Each row spells the same options another way.
    writeFile(path("in"), "\n" + kGb + kGb + "\n");
    writeFile(path("-dash"), "\n" + kGb + kGb + "\n");
    const std::string want = "\n\n~{VPND~}\n~{VPND~}\n";
    const std::vector<std::vector<std::string>> cases = {
        {"format", "-w", "4", "--hz", "--lf", path("in"), path("out")},
        {"format", "-w4", "--hz", "--lf", path("in"), path("out")},
        {"format", "--width=4", "--hz", "--lf", path("in"), path("out")},
        {"format", "--width", "4", "--hz", "--lf", path("in"), path("out")},
        {"format", "--wid=04", "--hz", "--l", path("in"), path("out")},
        {"format", path("in"), "--hz", path("out"), "-w", "4", "--lf"},
        {"--lf", "format", "-w", "4", "--hz", path("in"), path("out")},
        {"format", "-w", "4", "--hz", "--lf", "--", path("in"), path("out")},
        {"format", "-w", "4", "--hz", "--lf", "--", "-dash", path("out")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ::unlink(path("out").c_str());
        // "-dash" is an operand only after "--", and is then found relative to the directory.
        const bool relative = args[args.size() - 2] == "-dash";
        const std::string cwd = relative ? dir_.path() : std::string();
        const Outcome o = runCli(args, "", cwd);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(readFile(path("out")), want);
    }
}

TEST_F(CliTest, ConvertsFilesBothWays)
{
    writeFile(path("a.gb"), "ab " + kGb + "\n");
    ASSERT_EQ(runCli({"convert", path("a.gb"), path("a.hz")}).exitCode, 0);
    // Line ends come out as CR LF unless --lf is given, so the single LF of the input gains a CR.
    EXPECT_EQ(readFile(path("a.hz")), "ab " + kHz + "\r\n");
    // The same command goes the other way here: the direction follows from the text and not from
    // an option.
    ASSERT_EQ(runCli({"convert", path("a.hz"), path("b.gb")}).exitCode, 0);
    EXPECT_EQ(readFile(path("b.gb")), "ab " + kGb + "\r\n");
}

TEST_F(CliTest, ConvertReadsAPipeTwice)
{
    // The detection reads up to the first GB character, then the input again from its start.
    const Outcome o = runCli({"convert", "-", "-"}, "x y\n" + kGb);
    EXPECT_EQ(o.exitCode, 0);
    // The last line had no line end in the input and gets none.
    EXPECT_EQ(o.out, "x y\r\n" + kHz);
}

// The filter form: standard input and output when INPUT or OUTPUT is missing or "-", and -o.
TEST_F(CliTest, FilterFormReadsAndWritesTheStandardStreams)
{
    writeFile(path("in"), kGb + "\n");
    const std::string input = "ab " + kGb + "\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdoutWanted;
        const char* outFile; // the file that must hold the result, or nullptr
    };
    const Case cases[] = {
        {"no operands", {"format", "--lf"}, "ab " + kGb + "\n", nullptr},
        {"- for INPUT", {"format", "--lf", "-"}, "ab " + kGb + "\n", nullptr},
        {"- for both", {"convert", "--lf", "-", "-"}, "ab " + kHz + "\n", nullptr},
        {"INPUT alone", {"convert", "--lf", path("in")}, kHz + "\n", nullptr},
        {"-o names the output", {"format", "--lf", "-o", path("o1")}, "", "o1"},
        {"-o after INPUT", {"convert", "--lf", path("in"), "--output", path("o2")}, "", "o2"},
        {"-o -", {"format", "--lf", "-o", "-"}, "ab " + kGb + "\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = runCli(c.args, input);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, c.stdoutWanted);
        if (c.outFile != nullptr) {
            const bool fromIn = c.args[2] == path("in");
            EXPECT_EQ(readFile(path(c.outFile)), fromIn ? kHz + "\n" : "ab " + kGb + "\n");
        }
    }
}

// Rejected bytes go only where --rejected says: without it they are counted and left out.
TEST_F(CliTest, RejectedBytesGoOnlyWhereAsked)
{
    writeFile(path("in"), kGb + "@" + kGb + "\x01\n");
    const Outcome counted = runCli({"format", path("in"), path("out")});
    EXPECT_EQ(counted.exitCode, 0);
    EXPECT_EQ(counted.out, "");
    EXPECT_EQ(counted.err,
              "tesselin-cli: 2 rejected bytes left out; keep them with --rejected FILE\n");
    EXPECT_EQ(readFile(path("out")), kGb + kGb + "\r\n");

    const Outcome filter = runCli({"format", "--hz", "--lf"}, kGb + "@" + kGb + "\n");
    EXPECT_EQ(filter.exitCode, 0);
    EXPECT_EQ(filter.out, "~{VPNDVPND~}\n");
    EXPECT_EQ(filter.err,
              "tesselin-cli: 1 rejected byte left out; keep them with --rejected FILE\n");

    const Outcome toStdout = runCli({"format", "--rejected", "-", path("in"), path("out2")});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.out, "@\x01");
    EXPECT_EQ(toStdout.err, "tesselin-cli: 2 rejected bytes written to standard output\n");

    const Outcome toFile = runCli({"format", "--rejected", path("rej"), path("in"), path("out3")});
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_TRUE(toFile.out.empty());
    EXPECT_EQ(readFile(path("rej")), "@\x01");
}

TEST_F(CliTest, FormatOptionsTakeEffect)
{
    // Fixed model at width 4: two characters a line. Variable model: the first line is the width.
    writeFile(path("in"), kGb + kGb + "\n");
    ASSERT_EQ(runCli({"format", "--fixed", "-w", "4", "--lf", path("in"), path("out")}).exitCode,
              0);
    // -w holds from the first line on, before any blank or indented line.
    EXPECT_EQ(readFile(path("out")), kGb + "\n" + kGb + "\n");
    writeFile(path("in2"), "\n" + kGb + kGb + "\n");
    ASSERT_EQ(runCli({"format", "-w4", "--lf", path("in2"), path("out2")}).exitCode, 0);
    EXPECT_EQ(readFile(path("out2")), "\n\n" + kGb + "\n" + kGb + "\n");
    ASSERT_EQ(runCli({"format", "-w4", "--hz", path("in2"), path("out3")}).exitCode, 0);
    EXPECT_EQ(readFile(path("out3")), "\r\n\r\n~{VPND~}\r\n~{VPND~}\r\n");
}

TEST_F(CliTest, DiagnosticsGoToStderrAndTheRunStillSucceeds)
{
    writeFile(path("bad.hz"), "~{<:~}\n~{<:\n~}\n");
    const Outcome o = runCli({"convert", path("bad.hz"), path("out")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "Error in HZ file at line 3, near \n\n");
    EXPECT_EQ(readFile(path("out")), "\xBC\xBA\r\n\xBC\xBA\r\n");
}

// Neither a GB character nor an HZ stretch: nothing is written, the output (the input itself
// included) is left as it was, no file is made, and the run is still a success.
TEST_F(CliTest, NeitherEncodingFoundLeavesTheOutputAsItWas)
{
    const std::string plain = "plain English, line after line\n";
    writeFile(path("a.txt"), plain);
    writeFile(path("old"), "old");
    const std::string noWords = "No GB or HZ words are found in the file!\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string note;
    };
    const Case cases[] = {
        {"in place",
         {"convert", path("a.txt"), path("a.txt")},
         path("a.txt") + ": no GB or HZ text; " + path("a.txt") + " left as it was"},
        {"over another file",
         {"convert", path("a.txt"), path("old")},
         path("a.txt") + ": no GB or HZ text; " + path("old") + " left as it was"},
        {"a new file",
         {"convert", "-j4", path("a.txt"), path("new")},
         path("a.txt") + ": no GB or HZ text; " + path("new") + " not made"},
        {"standard output",
         {"convert", path("a.txt")},
         path("a.txt") + ": no GB or HZ text; nothing written to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = runCli(c.args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, noWords + "tesselin-cli: " + c.note + "\n");
    }
    EXPECT_EQ(readFile(path("a.txt")), plain);
    EXPECT_EQ(readFile(path("old")), "old");
    EXPECT_FALSE(std::filesystem::exists(path("new")));
}

TEST_F(CliTest, FilesThatCannotBeOpenedExitOneAndTouchNothing)
{
    writeFile(path("out"), "keep");
    // A missing input has to be noticed before the output is opened for writing, otherwise the
    // "keep" in it would be lost.
    const Outcome missing = runCli({"format", path("nope"), path("out")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tesselin-cli: " + path("nope") + ": No such file or directory\n");
    EXPECT_EQ(readFile(path("out")), "keep");

    writeFile(path("in"), "ab\n");
    const Outcome noDir = runCli({"convert", path("in"), path("no/such/dir")});
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_EQ(noDir.err, "tesselin-cli: " + path("no/such/dir") + ": No such file or directory\n");

    const Outcome isDir = runCli({"format", path("in"), dir_.path()});
    EXPECT_EQ(isDir.exitCode, 1);
    EXPECT_NE(isDir.err.find("Is a directory"), std::string::npos);
}

TEST_F(CliTest, FormatsAFileInPlace)
{
    writeFile(path("f"), "ab\ncd\n");
    ASSERT_EQ(runCli({"format", path("f"), path("f")}).exitCode, 0);
    EXPECT_EQ(readFile(path("f")), "ab cd\r\n");
}

// Character sets (-f, -t, -c): one row a run, on a file "in" and an output "out" that holds
// "keep" before it. Each row runs with one job and with four; both must give the same.
struct CharsetRow {
    const char* name;
    std::vector<std::string> options; // between the command and the files
    std::string input;
    int exitCode;
    std::string output; // "keep" when the run must leave it as it was
    std::string err;    // with IN and OUT standing for the two paths
};

const std::string kZhUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";     // 中文
const std::string kMenUtf8 = "\xE5\x80\x91";                // 們, U+5011, not in GB2312
const std::string kTaiwanUtf8 = "\xE8\x87\xBA\xE7\x81\xA3"; // 臺灣
const std::string kNamesUtf8 = "\xE9\x95\x95\xE5\x96\x86\xE5\xA0\x83\xE7\xA2\x81"; // 镕喆堃碁
const std::string kMarksUtf8 = "\xE2\x80\x94\xE2\x80\x94\xC2\xB7";                 // ——·
const std::string kSmileUtf8 = "\xF0\x9F\x98\x80";                                 // U+1F600

// Puts the real paths into an expected message, first for IN and then for OUT.
std::string withPaths(std::string text, const std::string& in, const std::string& out)
{
    for (const auto& [name, path] : {std::pair{"IN", in}, std::pair{"OUT", out}}) {
        // The replaced length is 3 - 1 = 2 for "IN" and 3 for "OUT". Each search starts again from
        // the front, so the paths must not contain these words themselves, or the loop would not
        // end.
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, 3 - (name[0] == 'I'), path);
    }
    return text;
}

// Each row at -j1 and -j4, its input in `in` and the output file `out` holding "keep" before.
void expectCharsetRows(const std::vector<CharsetRow>& rows, const std::string& in,
                       const std::string& out)
{
    for (const auto& row : rows) {
        for (const char* jobs : {"-j1", "-j4"}) {
            SCOPED_TRACE(std::string(row.name) + " " + jobs);
            writeFile(in, row.input);
            writeFile(out, "keep");
            std::vector<std::string> args = row.options;
            args.insert(args.end(), {jobs, in, out});
            const Outcome o = runCli(args);
            EXPECT_EQ(o.exitCode, row.exitCode);
            EXPECT_EQ(readFile(out), row.output);
            EXPECT_EQ(o.err, withPaths(row.err, in, out));
        }
    }
}

TEST_F(CliTest, CharacterSetsInAndOut)
{
    const std::vector<CharsetRow> rows = {
        {"format utf-8 to utf-8",
         {"format", "-f", "UTF-8", "-t", "UTF-8", "-w", "4", "--lf"},
         "\n" + kZhUtf8 + kZhUtf8 + "\n",
         0,
         "\n\n" + kZhUtf8 + "\n" + kZhUtf8 + "\n",
         ""},
        {"convert utf-8 to hz",
         {"convert", "--from-code=UTF-8", "--lf"},
         "ab " + kZhUtf8 + "\n",
         0,
         "ab " + kHz + "\n",
         ""},
        {"convert hz to utf-8",
         {"convert", "--to-code", "utf8", "--lf"},
         "ab " + kHz + "\n",
         0,
         "ab " + kZhUtf8 + "\n",
         ""},
        {"gbk in, gb18030 out", {"format", "-f", "GBK", "-t", "GB18030"}, kGb, 0, kGb + "\r\n", ""},
        {"utf-16 in",
         {"convert", "-f", "UTF-16"},
         std::string("\xFF\xFE\x2D\x4E", 4),
         0,
         "~{VP~}",
         ""},
        {"no GB2312 form for HZ output",
         {"format", "--hz", "-f", "UTF-8"},
         "ab\r\n" + kZhUtf8 + kMenUtf8 + "x",
         1,
         "keep",
         "tesselin-cli: IN:2:3: U+5011 (\xE5\x80\x91) has no GB2312 form\n"},
        // GB output holds every character: Traditional text, names, the marks of modern text,
        // four-byte characters, in the input's set or the one -t names.
        {"every character in GB output",
         {"format", "-f", "UTF-8", "--lf"},
         kMenUtf8 + kTaiwanUtf8 + " " + kNamesUtf8 + kMarksUtf8 + kSmileUtf8 + "\xC3\xA9\xC2\x80\n",
         0,
         kMenUtf8 + kTaiwanUtf8 + " " + kNamesUtf8 + kMarksUtf8 + kSmileUtf8 + "\xC3\xA9\xC2\x80\n",
         ""},
        {"every character, written in GB18030",
         {"format", "-f", "UTF-8", "-t", "GB18030", "--lf"},
         kMenUtf8 + kSmileUtf8 + "\xC2\x80\n",
         0,
         "\x82\x83\x94\x39\xFC\x36\x81\x30\x81\x30\n",
         ""},
        {"every character of GB18030 read as it is",
         {"format", "-f", "GB18030", "--lf"},
         "\x82\x83\x94\x39\xFC\x36\x81\x30\x81\x30\n",
         0,
         "\x82\x83\x94\x39\xFC\x36\x81\x30\x81\x30\n",
         ""},
        {"GBK written back in GBK",
         {"format", "-f", "GBK", "--lf"},
         "\x80\x82\x83\n",
         0,
         "\x80\x82\x83\n",
         ""},
        {"a character the output set lacks is counted",
         {"format", "-f", "UTF-8", "-t", "GBK", "--lf"},
         kZhUtf8 + kSmileUtf8 + "\n",
         0,
         kGb + "?\n",
         "tesselin-cli: OUT: 1 character with no GBK form written as '?'\n"},
        {"invalid UTF-8 in Traditional text",
         {"format", "-f", "UTF-8"},
         "ab\n" + kSmileUtf8 + kMenUtf8 + "\xFF" + kTaiwanUtf8,
         1,
         "keep",
         "tesselin-cli: IN:2:3: invalid UTF-8 byte sequence at 0xFF\n"},
        {"no GB2312 form in GBK",
         {"convert", "-f", "GBK"},
         "\n\n a\xE9\x46",
         1,
         "keep",
         "tesselin-cli: IN:3:3: U+9555 (\xE9\x95\x95) has no GB2312 form\n"},
        {"euro in GB18030, convert from HZ",
         {"convert", "-f", "GB18030", "-t", "UTF-8"},
         kHz + "\xA2\xE3",
         1,
         "keep",
         "tesselin-cli: IN:1:9: U+20AC (\xE2\x82\xAC) has no GB2312 form\n"},
        {"-c leaves them out of HZ output",
         {"format", "--hz", "-c", "-f", "UTF-8", "-t", "UTF-8"},
         "a" + kMenUtf8 + "b\xE2\x82\xAC\xF0\x9F\x98\x80",
         0,
         "ab\r\n",
         "tesselin-cli: IN: 3 characters with no GB2312 form left out\n"},
        {"-c, one",
         {"convert", "-cf", "UTF-8"},
         kMenUtf8 + kZhUtf8,
         0,
         kHz,
         "tesselin-cli: IN: 1 character with no GB2312 form left out\n"},
        {"-c in GB output leaves out only invalid bytes",
         {"format", "-c", "-f", "UTF-8", "--lf"},
         "a" + kMenUtf8 + "\xFF" + kSmileUtf8 + "\xE4\xB8\n",
         0,
         "a" + kMenUtf8 + kSmileUtf8 + "\n",
         "tesselin-cli: IN: 2 invalid UTF-8 byte sequences left out\n"},
        {"invalid UTF-8 inside",
         {"format", "-f", "UTF-8"},
         "ab\n" + kZhUtf8 + "\xFF" + "cd",
         1,
         "keep",
         "tesselin-cli: IN:2:3: invalid UTF-8 byte sequence at 0xFF\n"},
        {"UTF-8 cut by the end",
         {"convert", "-f", "UTF-8", "-t", "UTF-8"},
         kHz + "\xE4\xB8",
         1,
         "keep",
         "tesselin-cli: IN:1:9: the input ends inside a UTF-8 character (0xE4 0xB8)\n"},
        {"U+FFFD for bytes GB to HZ passes",
         {"convert", "-t", "UTF-8", "--lf"},
         kGb + "\x80\n",
         0,
         kHz + "\xEF\xBF\xBD\n",
         "tesselin-cli: OUT: 1 byte sequence that is no GB2312 character written as U+FFFD\n"},
        {"'?' where the set has no U+FFFD",
         {"convert", "-t", "GBK", "--lf"},
         kHz + "~{\"!~}\n",
         0,
         kGb + "?\n",
         "tesselin-cli: OUT: 1 byte sequence that is no GB2312 character written as '?'\n"},
        {"GBK lead bytes",
         {"format", "--rejected", "/dev/null"},
         kGb + "\x81\x40\n",
         0,
         kGb + "\r\n",
         "tesselin-cli: IN holds GBK or GB18030 lead bytes (0x81-0xA0); it was read as GB2312 "
         "(use -f GB18030)\n"
         "tesselin-cli: 2 rejected bytes written to /dev/null\n"},
        {"GB2312 says nothing", {"convert"}, "ab\n" + kGb, 0, "ab\r\n" + kHz, ""},
        {"told the set, nothing to say",
         {"format", "-f", "GB18030"},
         kGb + "\n",
         0,
         kGb + "\r\n",
         ""},
    };
    expectCharsetRows(rows, path("in"), path("out"));
}

// Text that GB2312 lacks, large enough to be converted in pieces side by side: every character
// of the input is in the output, in order (Format changes only the spaces and line ends of text
// without ASCII punctuation), and the output is the same at every -j.
TEST_F(CliTest, EveryCharacterIsKeptInOrderInPieces)
{
    std::string input;
    for (int i = 0; input.size() < (std::size_t{3} << 20); ++i) {
        input += kMenUtf8 + kTaiwanUtf8 + kNamesUtf8 + " word " + std::to_string(i) + kMarksUtf8 +
                 kSmileUtf8 + kZhUtf8 + "\xC3\xA9\xC2\x80\n";
        if (i % 7 == 6) input += "\n";
    }
    writeFile(path("in"), input);
    const auto withoutSpaces = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    };
    std::string first;
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const Outcome o =
            runCli({"format", "-w", "30", "--lf", jobs, "-f", "UTF-8", path("in"), path("out")});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        const std::string out = readFile(path("out"));
        EXPECT_EQ(withoutSpaces(out), withoutSpaces(input));
        if (first.empty()) first = out;
        EXPECT_EQ(out, first);
    }
    // Written in GBK, which lacks U+1F600 and U+0080: the same count at every -j.
    std::size_t lacking = 0; // one U+0080 after each U+1F600
    for (std::size_t at = 0; (at = input.find(kSmileUtf8, at)) != std::string::npos; ++at)
        lacking += 2;
    std::string gbk;
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const Outcome o = runCli({"format", "-w", "30", "--lf", jobs, "-f", "UTF-8", "-t", "GBK",
                                  path("in"), path("out")});
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.err, "tesselin-cli: " + path("out") + ": " + std::to_string(lacking) +
                             " characters with no GBK form written as '?'\n");
        if (gbk.empty()) gbk = readFile(path("out"));
        EXPECT_EQ(readFile(path("out")), gbk);
    }
}

TEST_F(CliTest, CharacterSetsThroughPipes)
{
    // Standard input for both commands (convert reads it twice), standard output as it goes.
    const Outcome toHz = runCli({"convert", "-f", "UTF-8", "--lf", "-", "-"}, "x\n" + kZhUtf8);
    EXPECT_EQ(toHz.exitCode, 0) << toHz.err;
    EXPECT_EQ(toHz.out, "x\n" + kHz);
    const Outcome format = runCli({"format", "-f", "UTF-8", "-t", "UTF-8", "-", "-"}, kZhUtf8);
    EXPECT_EQ(format.exitCode, 0) << format.err;
    EXPECT_EQ(format.out, kZhUtf8 + "\r\n");
    const Outcome fault = runCli({"format", "--hz", "-f", "UTF-8", "-", "-"}, "ab " + kMenUtf8);
    EXPECT_EQ(fault.exitCode, 1);
    EXPECT_EQ(fault.err, "tesselin-cli: -:1:4: U+5011 (\xE5\x80\x91) has no GB2312 form\n");
}

// Without -f the input's first 64 KiB decide: UTF-8 (or UTF-16) is read and written in its own
// set, anything else is GB2312 bytes as they are. Each row runs with one job and with four.
TEST_F(CliTest, UnlabelledInputsAreRecognised)
{
    std::string longUtf8; // valid UTF-8 past the first 64 KiB, in lines
    while (longUtf8.size() < (std::size_t{80} << 10))
        longUtf8 += "ab " + kZhUtf8 + kZhUtf8 + "\n";
    // 中 from byte 65535: the first 64 KiB end inside it.
    std::string cutAtWindow =
        longUtf8.substr(0, longUtf8.rfind('\n', (std::size_t{64} << 10) - 40) + 1);
    cutAtWindow += std::string((std::size_t{64} << 10) - 1 - cutAtWindow.size(), 'a');
    cutAtWindow += kZhUtf8 + "\n" + longUtf8;
    const std::string kQuUtf8 = "\xC8\xA1"; // U+0221 in UTF-8, and a GB2312 character's bytes
    const std::vector<CharsetRow> rows = {
        {"UTF-8 is written as UTF-8", {"format"}, kZhUtf8 + "\n", 0, kZhUtf8 + "\r\n", ""},
        {"HZ from UTF-8", {"convert", "--lf"}, "x\n" + kZhUtf8, 0, "x\n" + kHz, ""},
        {"HZ output stays HZ", {"format", "--hz", "--lf"}, kZhUtf8 + "\n", 0, kHz + "\n", ""},
        {"a UTF-8 BOM before ASCII",
         {"format", "--lf"},
         "\xEF\xBB\xBF"
         "ab\n",
         0,
         "ab\n",
         ""},
        {"a UTF-8 BOM before HZ",
         {"convert", "--lf"},
         "\xEF\xBB\xBF" + kHz + "\n",
         0,
         kZhUtf8 + "\n",
         ""},
        {"UTF-16 with its BOM",
         {"format", "--lf"},
         std::string("\xFF\xFE\x2D\x4E\n\0", 6),
         0,
         std::string("\xFF\xFE\x2D\x4E\n\0", 6),
         ""},
        {"-t still says the output's set",
         {"format", "-t", "GB18030"},
         kZhUtf8 + "\n",
         0,
         kGb + "\r\n",
         ""},
        {"GB2312 bytes as they are", {"format"}, kGb + "\n", 0, kGb + "\r\n", ""},
        {"UTF-8 after the 0x1A that ends the input",
         {"format", "--lf"},
         "ab\x1A" + kZhUtf8,
         0,
         "ab\n",
         ""},
        {"a later invalid byte stops the run and names -f GB2312",
         {"format"},
         longUtf8 + "cd\xFF\n",
         1,
         "keep",
         "tesselin-cli: IN:" +
             std::to_string(std::count(longUtf8.begin(), longUtf8.end(), '\n') + 1) +
             ":3: invalid UTF-8 byte sequence at 0xFF (its start was read as UTF-8; use -f "
             "GB2312)\n"},
        {"a character GB2312 lacks goes through GB output",
         {"format", "--lf"},
         "ab " + kMenUtf8 + kSmileUtf8 + "\n",
         0,
         "ab " + kMenUtf8 + kSmileUtf8 + "\n",
         ""},
        // HZ holds only GB2312: the character stops the run before it reaches the output.
        {"HZ output: a character with no GB2312 form stops the run",
         {"format", "--hz"},
         kZhUtf8 + "\n" + kMenUtf8,
         1,
         "keep",
         "tesselin-cli: IN:2:1: U+5011 (\xE5\x80\x91) has no GB2312 form (its start was read as "
         "UTF-8; "
         "use -f GB2312)\n"},
        {"GB to HZ: a character with no GB2312 form stops the run",
         {"convert"},
         kZhUtf8 + kMenUtf8 + "\n",
         1,
         "keep",
         "tesselin-cli: IN:1:3: U+5011 (\xE5\x80\x91) has no GB2312 form (its start was read as "
         "UTF-8; "
         "use -f GB2312)\n"},
        {"GB to HZ with -c: the character is left out and counted",
         {"convert", "-f", "UTF-8", "-c", "--lf"},
         kZhUtf8 + kMenUtf8 + "\n",
         0,
         kHz + "\n",
         "tesselin-cli: IN: 1 character with no GB2312 form left out\n"},
        {"read as UTF-8, U+0221 is a character of GB output",
         {"format"},
         kQuUtf8 + "\n",
         0,
         kQuUtf8 + "\r\n",
         ""},
        {"-f GB2312 reads the same bytes as GB2312",
         {"format", "-f", "GB2312"},
         kQuUtf8 + "\n",
         0,
         kQuUtf8 + "\r\n",
         ""},
        // GB text is written in the set the input was read in, labelled or not.
        {"format -f UTF-8 writes UTF-8",
         {"format", "-f", "UTF-8"},
         kZhUtf8 + "\n",
         0,
         kZhUtf8 + "\r\n",
         ""},
        {"HZ to GB -f UTF-8 writes UTF-8",
         {"convert", "-f", "UTF-8", "--lf"},
         kHz + "\n",
         0,
         kZhUtf8 + "\n",
         ""},
        {"HZ to GB of a UTF-8 file writes UTF-8",
         {"convert", "--lf"},
         kHz + " " + kZhUtf8 + "\n",
         0,
         kZhUtf8 + " " + kZhUtf8 + "\n",
         ""},
        {"format -f GB18030 writes GB18030 bytes",
         {"format", "-f", "GB18030"},
         kGb + "\n",
         0,
         kGb + "\r\n",
         ""},
        {"GB to HZ of UTF-16 stays HZ",
         {"convert", "--lf"},
         std::string("\xFF\xFE\x2D\x4E\n\0", 6),
         0,
         "~{VP~}\n",
         ""},
    };
    expectCharsetRows(rows, path("in"), path("out"));
    // Recognised, an input gives what it gives labelled UTF-8 both ways.
    for (const std::string& input : {longUtf8, cutAtWindow}) {
        SCOPED_TRACE(input.size());
        const Outcome recognised = runCli({"format", "--lf", "-", "-"}, input);
        EXPECT_EQ(recognised.exitCode, 0) << recognised.err;
        const Outcome labelled =
            runCli({"format", "--lf", "-f", "UTF-8", "-t", "UTF-8", "-", "-"}, input);
        EXPECT_EQ(labelled.exitCode, 0) << labelled.err;
        EXPECT_EQ(recognised.out, labelled.out);
        EXPECT_NE(recognised.out.find(kZhUtf8), std::string::npos);
    }
    // Standard input is recognised too, for both commands (convert reads it twice).
    const Outcome toHz = runCli({"convert", "--lf", "-", "-"}, "x\n" + kZhUtf8);
    EXPECT_EQ(toHz.exitCode, 0) << toHz.err;
    EXPECT_EQ(toHz.out, "x\n" + kHz);
}

TEST_F(CliTest, CharacterSetUsageErrors)
{
    // Each row pairs a command line with a part of the message it must give. ISO-8859-1 is a real
    // set but cannot hold Chinese text, so it is refused for output just like an unknown name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"format", "-f", "UTF-9", "a", "b"}, "unknown character set 'UTF-9'"},
        {{"convert", "--from-code=", "a", "b"}, "option '--from-code' needs a character set"},
        {{"format", "-t", "ISO-8859-1", "a", "b"},
         "character set 'ISO-8859-1' is unknown or cannot write every GB2312 character"},
        {{"format", "-t", "NO-SUCH-SET", "a", "b"}, "character set 'NO-SUCH-SET'"},
        {{"convert", "-c", "a", "b"}, "-c leaves out characters of the input's character set"},
        {{"format", "-f"}, "option '-f' needs a value"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    }
}

} // namespace

namespace {

// GB text with two bytes that Format rejects: '@' and a control byte.
const std::string kWithRejects = kGb + "@" + kGb + "\x01\n";

// The effective user id is what decides whether the child may switch to another user.
bool isRoot()
{
    return geteuid() == 0;
}

} // namespace

struct StreamCase {
    const char* name;
    std::vector<std::string> args; // "IN", "OUT", "REJ", "BAD" stand for files of the directory
    Launch launch;
    int exitCode;
    const char* err;     // a part of standard error; nullptr when the case closes it
    bool outputReplaced; // OUT holds the result afterwards; else it holds "old"
};

TEST_F(CliTest, ClosedAndFailingStandardStreams)
{
    // Closed descriptors are not reused by the run's own files, and a write to standard output
    // that fails (closed, a full disk) fails the run with its reason; the old output stays.
    writeFile(path("in"), kWithRejects);
    writeFile(path("bad.hz"), "~{<:~}\n~{<:\n~}\n");
    Launch stdoutClosed;
    stdoutClosed.closed = {1};
    Launch stderrClosed;
    stderrClosed.closed = {2};
    Launch stdinClosed;
    stdinClosed.closed = {0};
    Launch full;
    full.stdoutFile = "/dev/full";
    // clang-format off
    const StreamCase cases[] = {
        {"rejected bytes to a closed standard output", {"format", "--rejected", "-", "IN", "OUT"},
         stdoutClosed, 1,
         "standard output: run failed: Bad file descriptor; output left as it was", false},
        {"rejected bytes to their file, standard output closed",
         {"format", "--rejected", "REJ", "IN", "OUT"}, stdoutClosed, 0,
         "2 rejected bytes written to", true},
        {"the result to a closed standard output", {"format", "IN", "-"}, stdoutClosed, 1,
         "-: run failed: Bad file descriptor; output incomplete", false},
        // Nothing can be read from a closed standard error: what counts is that the HZ errors
        // did not go into the output.
        {"HZ errors with standard error closed", {"convert", "BAD", "OUT"}, stderrClosed, 0,
         nullptr, true},
        {"a closed standard input as INPUT", {"convert", "-", "OUT"}, stdinClosed, 1,
         "-: read failed: Bad file descriptor; output left as it was", false},
        {"rejected bytes to a full disk", {"format", "--rejected", "-", "IN", "OUT"}, full, 1,
         "standard output: run failed: No space left on device; output left as it was", false},
        {"the result to a full disk", {"format", "IN", "-"}, full, 1,
         "-: run failed: No space left on device; output incomplete", false},
        {"--help to a full disk", {"--help"}, full, 1, "write error: No space left on device",
         false},
        {"--version to a full disk", {"--version"}, full, 1, "write error: No space left on device",
         false},
        {"--help to a closed standard output", {"--help"}, stdoutClosed, 1,
         "write error: Bad file descriptor", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("out"), "old");
        ::unlink(path("rej").c_str());
        const std::map<std::string, std::string> files = {{"IN", path("in")},
                                                          {"OUT", path("out")},
                                                          {"REJ", path("rej")},
                                                          {"BAD", path("bad.hz")}};
        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(files.count(a) != 0 ? files.at(a) : a);
        const Outcome o = runCli(args, c.launch);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        if (c.err != nullptr) {
            EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        }
        const std::string out = readFile(path("out"));
        if (!c.outputReplaced) {
            EXPECT_EQ(out, "old");
            continue;
        }
        EXPECT_EQ(out.find("Error"), std::string::npos) << "a message went into the output";
        EXPECT_EQ(out.find('@'), std::string::npos) << "rejected bytes went into the output";
        EXPECT_NE(out, "old");
    }
}

// Without --rejected the bytes are counted and left out, whatever standard output is; with
// --rejected - they go to it, a terminal included, since they were asked for.
TEST_F(CliTest, RejectedBytesAreCountedUnlessAskedFor)
{
    writeFile(path("in"), kWithRejects);
    writeFile(path("clean"), kGb + "\n");
    Launch terminal;
    terminal.stdoutTerminal = true;
    const std::string leftOut =
        "tesselin-cli: 2 rejected bytes left out; keep them with --rejected FILE\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Launch launch;
        std::string out; // what standard output receives
        std::string err;
    };
    const Case cases[] = {
        {"a pipe", {"format", path("in"), path("out")}, {}, "", leftOut},
        {"a terminal", {"format", path("in"), path("out")}, terminal, "", leftOut},
        {"the result on standard output",
         {"format", "--lf", path("in")},
         {},
         kGb + kGb + "\n",
         leftOut},
        {"--rejected - on a pipe",
         {"format", "--rejected", "-", path("in"), path("out")},
         {},
         "@\x01",
         "tesselin-cli: 2 rejected bytes written to standard output\n"},
        {"--rejected - on a terminal",
         {"format", "--rejected", "-", path("in"), path("out")},
         terminal,
         "@\x01",
         "tesselin-cli: 2 rejected bytes written to standard output\n"},
        {"their file",
         {"format", "--rejected", path("rej"), path("in"), path("out")},
         {},
         "",
         "tesselin-cli: 2 rejected bytes written to " + path("rej") + "\n"},
        {"none rejected", {"format", path("clean"), path("out")}, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = runCli(c.args, c.launch);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(readFile(path("rej")), "@\x01");
}

TEST_F(CliTest, RejectedFileNamingTheInputOrTheOutputIsAUsageError)
{
    // Once this emptied the input: the rejected-bytes file was opened before the input was read.
    writeFile(path("in.gb"), kWithRejects);
    writeFile(path("out.gb"), "old");
    for (const char* rejected : {"in.gb", "out.gb"}) {
        SCOPED_TRACE(rejected);
        const Outcome o =
            runCli({"format", "--rejected", path(rejected), path("in.gb"), path("out.gb")});
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("--rejected names the"), std::string::npos) << o.err;
        // Comparing the complete contents shows that neither file was opened for writing before
        // the command line was refused.
        EXPECT_EQ(readFile(path("in.gb")), kWithRejects);
        EXPECT_EQ(readFile(path("out.gb")), "old");
    }
    // The rejected bytes and the result would both go to standard output and could not be told
    // apart afterwards, so this is a usage error too.
    const Outcome both = runCli({"format", "--rejected", "-", path("in.gb"), "-"});
    EXPECT_EQ(both.exitCode, 2) << both.err;
    EXPECT_TRUE(both.out.empty());
}

TEST_F(CliTest, MessagesNameTheFileAndTheReason)
{
    writeFile(path("in"), kWithRejects);
    writeFile(path("out"), "old");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // This file is not created, so opening it fails and the message has to show its name. The line
    // feed appears there as $'\n' between quoted parts, which keeps the message on one line.
    const std::string odd = dir_ / "a\nb";
    Launch directoryAsInput;
    // A directory can be opened for reading, and the failure comes with the first read. This
    // reaches the path for read errors instead of the one for files that cannot be opened.
    directoryAsInput.stdinFile = dir_.path();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Launch launch;
        std::string err;
    };
    // /proc/self/mem likewise opens without trouble and fails when it is read from its start,
    // where no memory is mapped.
    const Case cases[] = {
        {"a failed read names the input",
         {"format", "/proc/self/mem", path("out")},
         {},
         "tesselin-cli: /proc/self/mem: read failed: Input/output error; output left as it "
         "was\n"},
        {"a directory as standard input",
         {"format", "-", path("out")},
         directoryAsInput,
         "tesselin-cli: -: read failed: Is a directory; output left as it was\n"},
        {"a device output is not left as it was",
         {"format", path("in"), "/dev/full"},
         {},
         "tesselin-cli: /dev/full: run failed: No space left on device; output incomplete\n"},
        {"a name with a control character is quoted",
         {"format", odd, path("out")},
         {},
         "tesselin-cli: '" + dir_.path() + "/a'$'\\n''b': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = runCli(c.args, c.launch);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, c.err);
        // Holds for the row that writes to /dev/full as well, as that one does not name this file.
        EXPECT_EQ(readFile(path("out")), "old");
    }
}

TEST_F(CliTest, AnotherUserIsToldWhatIsNotWritable)
{
    if (!isRoot()) GTEST_SKIP() << "only root can run the program as a second user";
    // The second user may read the input and enter the directory, but not write in it.
    writeFile(path("in"), kWithRejects);
    // Mode 0755 lets others enter the directory and read in it but leaves writing to the owner,
    // which is root here.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    Launch other;
    // Any number other than 0 and the owner's would do. The system calls take plain ids, so no
    // account has to exist for it.
    other.uid = 54321;
    // The build tree may lie in a directory closed to others (a clone in a private temporary
    // directory): the second user runs a copy from the scratch directory.
    other.program = path("tesselin-cli");
    std::filesystem::copy_file(TESSELIN_CLI, other.program);
    ASSERT_EQ(chmod(other.program.c_str(), 0755), 0);
    const Outcome o = runCli({"format", "--rejected", path("rej"), path("in"), path("new")}, other);
    EXPECT_EQ(o.exitCode, 1);
    // The new file does not exist yet, so the message names the directory in which it could not be
    // created.
    EXPECT_EQ(o.err, "tesselin-cli: " + path("new") + ": the directory " + dir_.path() +
                         " is not writable\n");
    EXPECT_FALSE(std::filesystem::exists(path("new")));
    // The rejected-bytes file must not appear either: a run that cannot write its result leaves
    // nothing new behind.
    EXPECT_FALSE(std::filesystem::exists(path("rej")));
}

TEST_F(CliTest, ConvertReadsEveryKindOfInputAsItIsDelivered)
{
    // b0a1 then an HZ stretch: from byte 0 the input is GB, two bytes in it is HZ. A path that
    // cannot be read twice (a FIFO, /dev/stdin on a pipe) converts as "-" does.
    const std::string bytes = "\xB0\xA1 ~{<:~}\n";
    writeFile(path("in"), bytes);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    Launch fromOffset;
    fromOffset.stdinFile = path("in");
    // Skips the bytes B0 A1. A program that went back to byte 0 instead of its starting position
    // would find them and take the input for GB.
    fromOffset.stdinOffset = 2;
    Launch fromPipe;
    fromPipe.input = bytes;
    struct Case {
        const char* name;
        std::string input; // INPUT on the command line
        Launch launch;
        bool fifo; // a writer feeds the FIFO
        std::string out;
    };
    // B0 A1 with bit 7 cleared is 30 21, written "0!". As the input counts as GB, its tildes are
    // plain text and come out doubled.
    const std::string gbToHz = "~{0!~} ~~{<:~~}\r\n";
    // Read from the third byte on, the input is HZ: 3C 3A with bit 7 set gives BC BA, and the
    // space before it is kept.
    const std::string hzToGb = " \xBC\xBA\r\n";
    const Case cases[] = {
        {"standard input two bytes in", "-", fromOffset, false, hzToGb},
        {"standard input from a pipe", "-", fromPipe, false, gbToHz},
        {"/dev/stdin on a pipe", "/dev/stdin", fromPipe, false, gbToHz},
        {"a FIFO's path", path("fifo"), {}, true, gbToHz},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread writer;
        if (c.fifo) {
            // Opening a FIFO for writing waits until a reader opens it, so this has to run beside
            // the program and start before it.
            writer = std::thread([&] {
                // O_CLOEXEC keeps a program started meanwhile from inheriting the writing end. If
                // the program held it open, it would never see the end of its own input.
                const int fd = open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                static_cast<void>(write(fd, bytes.data(), bytes.size()));
                close(fd);
            });
        }
        const Outcome o = runCli({"convert", c.input, "-"}, c.launch);
        // A thread that is still joinable would end the test process when it is destroyed. In rows
        // without a FIFO it was never started and there is nothing to join.
        if (writer.joinable()) writer.join();
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
}

namespace {

std::string summary(int done, int unchanged, int failed, int rejected, int hzErrors)
{
    const auto n = [](int count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    return "tesselin-cli: " + n(done, "file", "files") + " done, " + n(unchanged, "file", "files") +
           " unchanged, " + n(failed, "file", "files") + " failed; " +
           n(rejected, "rejected byte", "rejected bytes") + ", " +
           n(hzErrors, "HZ error", "HZ errors") + "\n";
}

} // namespace

// Many files in place: each detected on its own, a file that fails in the middle named with its
// reason while the others go on, the one without GB or HZ text left as it was, and the summary.
TEST_F(CliTest, InPlaceRunsEveryFileAndNamesTheOneThatFails)
{
    writeFile(path("a.gb"), "ab " + kGb + "\n");
    writeFile(path("b.hz"), "ab " + kHz + "\n");
    writeFile(path("c.txt"), "only English\n");
    writeFile(path("e.hz"), "~{<:~}\n~{<:\n~}\n"); // one HZ error
    ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        writeFile(path("a.gb"), "ab " + kGb + "\n");
        writeFile(path("b.hz"), "ab " + kHz + "\n");
        writeFile(path("e.hz"), "~{<:~}\n~{<:\n~}\n");
        const Outcome o =
            runCli({"convert", jobs, "--lf", "--in-place", path("a.gb"), path("missing"),
                    path("b.hz"), path("d"), path("c.txt"), path("e.hz")});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(readFile(path("a.gb")), "ab " + kHz + "\n");
        EXPECT_EQ(readFile(path("b.hz")), "ab " + kGb + "\n");
        EXPECT_EQ(readFile(path("c.txt")), "only English\n");
        EXPECT_EQ(readFile(path("e.hz")), "\xBC\xBA\n\xBC\xBA\n");
        // The lines of one file stay together; the files may finish in any order.
        for (const std::string& line :
             {"tesselin-cli: " + path("missing") + ": No such file or directory\n",
              "tesselin-cli: " + path("d") + ": Is a directory\n",
              "No GB or HZ words are found in the file!\ntesselin-cli: " + path("c.txt") +
                  ": no GB or HZ text; " + path("c.txt") + " left as it was\n",
              std::string("Error in HZ file at line 3, near \n\n")})
            EXPECT_NE(o.err.find(line), std::string::npos) << line << "\nin:\n" << o.err;
        const std::string last = summary(3, 1, 2, 0, 1);
        ASSERT_GE(o.err.size(), last.size());
        EXPECT_EQ(o.err.substr(o.err.size() - last.size()), last);
    }
}

// --output-dir writes each result under the FILE's name, or with --suffix in place of its
// extension; the inputs stay; two FILEs whose results would take one name fail, not clobber.
TEST_F(CliTest, OutputDirWritesEachResultUnderItsName)
{
    ASSERT_EQ(mkdir(path("in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("in/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    writeFile(path("in/one.gb"), kGb + "@" + kGb + "\n");
    writeFile(path("in/two"), kGb + "\n");
    writeFile(path("in/sub/two"), "ab\n");
    const Outcome plain = runCli(
        {"format", "--lf", "--hz", "--output-dir", path("out"), path("in/one.gb"), path("in/two")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, summary(2, 0, 0, 1, 0));
    EXPECT_EQ(readFile(path("out/one.gb")), "~{VPNDVPND~}\n");
    EXPECT_EQ(readFile(path("out/two")), "~{VPND~}\n");
    EXPECT_EQ(readFile(path("in/one.gb")), kGb + "@" + kGb + "\n");

    const Outcome suffixed =
        runCli({"format", "--lf", "--output-dir=" + path("out"), "--suffix=.txt", path("in/one.gb"),
                path("in/two"), path("in/sub/two")});
    EXPECT_EQ(suffixed.exitCode, 1);
    EXPECT_EQ(readFile(path("out/one.txt")), kGb + kGb + "\n");
    EXPECT_EQ(readFile(path("out/two.txt")), kGb + "\n");
    EXPECT_NE(suffixed.err.find("tesselin-cli: " + path("in/sub/two") +
                                ": not run: another FILE has the result's name " +
                                path("out/two.txt") + "\n"),
              std::string::npos)
        << suffixed.err;
    EXPECT_NE(suffixed.err.find(summary(2, 0, 1, 1, 0)), std::string::npos) << suffixed.err;
}

// Progress shows on a terminal once the work has taken two seconds, and never on a pipe. The
// first FILE is a FIFO whose writer waits 2.5 s: the files after it finish past the two seconds.
TEST_F(CliTest, ProgressShowsOnATerminalOnly)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    std::vector<std::string> args{"format", "-j1", "--output-dir", path("out"), path("fifo")};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i);
        writeFile(path(name.c_str()), kGb + "\n");
        args.push_back(path(name.c_str()));
    }
    for (const bool onTerminal : {true, false}) {
        SCOPED_TRACE(onTerminal ? "terminal" : "pipe");
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            const int fd = open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            static_cast<void>(write(fd, "ab\n", 3));
            close(fd);
        });
        Launch launch;
        launch.stderrTerminal = onTerminal;
        const Outcome o = runCli(args, launch);
        writer.join();
        EXPECT_EQ(o.exitCode, 0) << o.err;
        const bool shown = o.err.find(" of 6 files, ") != std::string::npos;
        EXPECT_EQ(shown, onTerminal) << o.err;
        // On a terminal the line is cleared before the summary; a pipe gets no CR at all.
        if (onTerminal) {
            EXPECT_NE(o.err.find("\r\x1B[Ktesselin-cli: 6 files done"), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, summary(6, 0, 0, 0, 0));
        }
    }
}

// One run whose input is slow to come (a FIFO whose writer pauses 2.5 s after its first line):
// the bytes read and the rate show on a terminal, and a pipe gets nothing but the run's own lines.
TEST_F(CliTest, ProgressOfOneSlowRunShowsOnATerminalOnly)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    for (const bool onTerminal : {true, false}) {
        SCOPED_TRACE(onTerminal ? "terminal" : "pipe");
        std::thread writer([&] {
            const int fd = open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            static_cast<void>(write(fd, "ab\n", 3));
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            static_cast<void>(write(fd, "cd\n", 3));
            close(fd);
        });
        Launch launch;
        launch.stderrTerminal = onTerminal;
        const Outcome o = runCli({"format", "--lf", path("fifo"), path("out")}, launch);
        writer.join();
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(readFile(path("out")), "ab cd\n");
        if (onTerminal) {
            EXPECT_NE(o.err.find("\rtesselin-cli: 0 MiB, 0 MB/s\x1B[K"), std::string::npos)
                << o.err;
            EXPECT_EQ(o.err.substr(o.err.size() - 4), "\r\x1B[K") << "the line is not cleared";
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

// A parallel run with -t writes its pieces through the character set's own stage: Format's last
// line still ends once, and a GB input that converts is still written, as with one job.
TEST_F(CliTest, PiecesThroughTheCharacterSetEndAsOneJobDoes)
{
    std::string gb;
    while (gb.size() < (std::size_t{3} << 20))
        gb += kGb + " abc " + kGb + kGb + "\n";
    gb += kGb + " last words"; // no line end at the end
    writeFile(path("in"), gb);
    for (const char* command : {"format", "convert"}) {
        SCOPED_TRACE(command);
        std::string one;
        for (const char* jobs : {"-j1", "-j4"}) {
            const Outcome o = runCli({command, jobs, "-t", "UTF-8", path("in"), path("out")});
            EXPECT_EQ(o.exitCode, 0) << o.err;
            const std::string out = readFile(path("out"));
            ASSERT_GT(out.size(), gb.size() / 2) << jobs;
            if (std::string(command) == "format") {
                EXPECT_EQ(out.substr(out.size() - 12), "last words\r\n") << jobs;
            }
            if (one.empty()) one = out;
            EXPECT_TRUE(out == one) << jobs << " differs from -j1";
            ::unlink(path("out").c_str());
        }
    }
}
