// tesselin-cli run as a user runs it: the real binary, real files, pipes and exit codes.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/scratch_dir.h"

namespace {

using tesselin::test::readFile;
using tesselin::test::ScratchDir;
using tesselin::test::writeFile;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs tesselin-cli with the arguments, feeding `input` on its standard input, in the
// directory `cwd` when one is given.
Outcome runCli(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& cwd = "")
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TESSELIN_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TESSELIN_CLI, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome o;
    std::size_t written = 0;
    if (input.empty()) close(in[1]);
    bool inOpen = !input.empty(), outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        std::vector<pollfd> fds;
        if (inOpen) fds.push_back({in[1], POLLOUT, 0});
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        poll(fds.data(), fds.size(), -1);
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in[1]) {
                const ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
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
    int status = 0;
    waitpid(pid, &status, 0);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()) << "no scratch directory"; }
    std::string path(const char* name) const { return dir_ / name; }
    ScratchDir dir_;
};

// 中文 in GB and in HZ.
const std::string kGb = "\xD6\xD0\xCE\xC4";
const std::string kHz = "~{VPND~}";

TEST_F(CliTest, HelpAndVersion)
{
    const Outcome help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: tesselin-cli convert"), std::string::npos);
    EXPECT_NE(help.out.find("GB18030"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    const Outcome version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tesselin-cli " TESSELIN_PROJECT_VERSION "\n");
}

TEST_F(CliTest, UsageErrorsExitTwoAndPointToHelp)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"convert", "in"},
        {"format", "a", "b", "c"},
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
    const std::string want = "\n\n~{VPND~}\n~{VPND~}";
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
    EXPECT_EQ(readFile(path("a.hz")), "ab " + kHz + "\r\n");
    ASSERT_EQ(runCli({"convert", path("a.hz"), path("b.gb")}).exitCode, 0);
    EXPECT_EQ(readFile(path("b.gb")), "ab " + kGb + "\r\n");
}

TEST_F(CliTest, ConvertReadsAPipeTwice)
{
    // The detection reads up to the first GB character, then the input again from its start.
    const Outcome o = runCli({"convert", "-", "-"}, "x y\n" + kGb);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "x y\r\n" + kHz);
}

TEST_F(CliTest, FormatFromStdinToStdoutDropsRejectedBytes)
{
    const Outcome o = runCli({"format", "--hz", "--lf", "-", "-"}, kGb + "@" + kGb + "\n");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "~{VPNDVPND~}");
}

TEST_F(CliTest, RejectedBytesGoToStdoutOrTheirFile)
{
    writeFile(path("in"), kGb + "@" + kGb + "\x01\n");
    const Outcome toStdout = runCli({"format", path("in"), path("out")});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.out, "@\x01");
    EXPECT_EQ(readFile(path("out")), kGb + kGb);

    const Outcome toFile = runCli({"format", "--rejected", path("rej"), path("in"), path("out2")});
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
    EXPECT_EQ(readFile(path("out")), kGb + "\n" + kGb);
    writeFile(path("in2"), "\n" + kGb + kGb + "\n");
    ASSERT_EQ(runCli({"format", "-w4", "--lf", path("in2"), path("out2")}).exitCode, 0);
    EXPECT_EQ(readFile(path("out2")), "\n\n" + kGb + "\n" + kGb);
    ASSERT_EQ(runCli({"format", "-w4", "--hz", path("in2"), path("out3")}).exitCode, 0);
    EXPECT_EQ(readFile(path("out3")), "\r\n\r\n~{VPND~}\r\n~{VPND~}");
}

TEST_F(CliTest, DiagnosticsGoToStderrAndTheRunStillSucceeds)
{
    writeFile(path("bad.hz"), "~{<:~}\n~{<:\n~}\n");
    const Outcome o = runCli({"convert", path("bad.hz"), path("out")});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "Error in HZ file at line 3, near \n\n");
    EXPECT_EQ(readFile(path("out")), "\xBC\xBA\r\n\xBC\xBA\r\n");

    writeFile(path("plain"), "hello\n");
    const Outcome none = runCli({"convert", path("plain"), path("out2")});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "No GB or HZ words are found in the file!\n");
    EXPECT_EQ(readFile(path("out2")), "");
}

TEST_F(CliTest, FilesThatCannotBeOpenedExitOneAndTouchNothing)
{
    writeFile(path("out"), "keep");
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
    EXPECT_EQ(readFile(path("f")), "ab cd");
}

} // namespace
