// A single line of Chinese text far beyond any buffer: one token of the scanner, formatted and
// converted in both directions through real files, each output checked line by line. And many
// short runs in one process, which the sanitizer build checks for leaks.
//
// The line is 64 MiB; the sanitizer build, which runs every test again many times slower, uses
// 8 MiB, still far past the input buffer's first size. tests/huge/run.sh reports the memory.

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "engine/conversion.h"
#include "sanitizers.h"
#include "scratch_dir.h"

namespace {

using tesselin::Command;
using tesselin::kRunDone;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;
using tesselin::runConversion;
using tesselin::RunReport;
using tesselin::RunSettings;
using tesselin::test::kSanitized;
using tesselin::test::readFile;
using tesselin::test::ScratchDir;
using tesselin::test::writeFile;

constexpr std::size_t kLineBytes = (kSanitized ? 8u : 64u) << 20;
const std::string kGbChar = "\xD6\xD0"; // 中
const std::string kHzPair = "VP";       // its HZ form

// Checks that output is `lineCount` lines, each `open` + `lineBytes` bytes of `unit` repeated +
// `close`, ended by CR LF except the last, which holds what is left of `totalBytes` text bytes
// and is followed by `last` (Format ends it with a CR LF; GB<->HZ keeps the input's line ends).
::testing::AssertionResult hasLines(std::string_view output, std::size_t totalBytes,
                                    std::size_t lineBytes, std::string_view unit,
                                    std::string_view open, std::string_view close,
                                    std::string_view last = "")
{
    std::size_t at = 0;
    std::size_t left = totalBytes;
    std::size_t line = 1;
    while (left > 0) {
        const std::size_t n = std::min(left, lineBytes);
        if (output.substr(at, open.size()) != open)
            return ::testing::AssertionFailure() << "line " << line << " does not open";
        at += open.size();
        for (std::size_t i = 0; i < n; i += unit.size()) {
            if (output.compare(at + i, unit.size(), unit) != 0) {
                return ::testing::AssertionFailure()
                       << "line " << line << ": unexpected byte at offset " << at + i;
            }
        }
        at += n;
        left -= n;
        if (output.substr(at, close.size()) != close)
            return ::testing::AssertionFailure() << "line " << line << " does not close";
        at += close.size();
        if (left > 0) {
            if (output.substr(at, 2) != "\r\n")
                return ::testing::AssertionFailure() << "line " << line << " has no CR LF";
            at += 2;
        }
        ++line;
    }
    if (output.substr(at) != last)
        return ::testing::AssertionFailure() << "the last line does not end as expected";
    at += last.size();
    if (at != output.size()) {
        return ::testing::AssertionFailure()
               << (output.size() - at) << " bytes after the last line, of " << output.size();
    }
    return ::testing::AssertionSuccess();
}

std::string repeated(const std::string& unit, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += unit;
    return text;
}

class HugeInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    // Runs the command from a file holding `input` and returns the output file's bytes.
    std::string run(const std::string& input, Command command, RunSettings settings = {})
    {
        writeFile(dir_ / "in.txt", input);
        const RunReport report =
            runConversion(settings, (dir_ / "in.txt").c_str(), (dir_ / "out.txt").c_str(), command);
        EXPECT_EQ(report.result, kRunDone) << "errno " << report.error;
        return readFile(dir_ / "out.txt");
    }

    ScratchDir dir_;
};

TEST_F(HugeInput, OneLineOfGbTextIsFormattedInBothEncodings)
{
    const std::string line = repeated(kGbChar, kLineBytes);
    RunSettings settings;
    settings.paragraphModel = ParagraphModel::Fixed;
    settings.userWidth = 80;
    settings.outputEncoding = OutputEncoding::Gb;
    EXPECT_TRUE(
        hasLines(run(line, Command::Format, settings), kLineBytes, 80, kGbChar, "", "", "\r\n"));
    settings.outputEncoding = OutputEncoding::Hz;
    EXPECT_TRUE(hasLines(run(line, Command::Format, settings), kLineBytes, 80, kHzPair, "~{", "~}",
                         "\r\n"));
}

TEST_F(HugeInput, OneLineOfGbTextBecomesHzAtEightyColumns)
{
    EXPECT_TRUE(hasLines(run(repeated(kGbChar, kLineBytes), Command::Convert), kLineBytes, 80,
                         kHzPair, "~{", "~}"));
}

TEST_F(HugeInput, OneHzStretchBecomesOneLineOfGbText)
{
    // Detection matches the whole stretch as one token, and decoding the pairs is one more.
    const std::string hz = "~{" + repeated(kHzPair, kLineBytes) + "~}";
    EXPECT_TRUE(hasLines(run(hz, Command::Convert), kLineBytes, kLineBytes, kGbChar, "", ""));
}

// This process's address space in bytes, from /proc.
std::size_t addressSpace()
{
    std::size_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Results no run gives, for the reports of runs in a child process that did not end normally.
constexpr auto kNoRun = static_cast<tesselin::RunResult>(-100);     // no child, or no limit set
constexpr auto kChildDied = static_cast<tesselin::RunResult>(-101); // the child sent no report
constexpr auto kRunThrew = static_cast<tesselin::RunResult>(-102);  // the run threw an exception

// The report of a run in a child process whose address space may grow by `room` bytes more.
RunReport runWithMemoryRoom(std::size_t room, const std::string& input, const std::string& output,
                            Command command)
{
    const auto report = tesselin::test::reportFromChild([&] {
        const rlim_t limit = addressSpace() + room;
        const rlimit lim{limit, limit};
        RunReport r{kNoRun, 0};
        try {
            if (::setrlimit(RLIMIT_AS, &lim) == 0)
                r = runConversion({}, input.c_str(), output.c_str(), command);
        } catch (...) {
            r = {kRunThrew, 0}; // it would have ended a program without a handler
        }
        return r;
    });
    return report.value_or(RunReport{kChildDied, 0});
}

TEST_F(HugeInput, FullWidthNumberOfAFileRunsInLessMemoryThanItsSize)
{
    // A run of full-width digits is one number (rule 7) or GB text (rule 8) only as its end
    // decides; its bytes are read again from the file then, instead of being held in memory. So
    // 64 MiB of them run with 48 MiB to spare, and the number is written whole where it stood,
    // its line ended.
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
    const std::string digits = repeated("\xA3\xB1", 64u << 20);
    writeFile(dir_ / "digits.txt", digits);
    writeFile(dir_ / "out.txt", "the old output\r\n");
    const RunReport report =
        runWithMemoryRoom(48u << 20, dir_ / "digits.txt", dir_ / "out.txt", Command::Format);
    EXPECT_EQ(report.result, kRunDone);
    EXPECT_TRUE(readFile(dir_ / "out.txt") == digits + "\r\n");
}

TEST(ManyRuns, ShortRunsInOneProcessLeaveNothingBehind)
{
    // Every run allocates its own buffers and state; the sanitizer build's leak check at the
    // end of this process finds any that a run does not give back. Each run is checked too,
    // so that a run that stopped early cannot pass.
    const std::string inputs[] = {
        "\xD6\xD0\xCE\xC4 abc, def.\n\n  \xD7\xD6\n",
        "A~{<:~}B\n~{<:\n",
        "plain ASCII only\n",
    };
    const std::string expected[] = {
        tesselin::convertBytes({}, inputs[0], Command::Format).output,
        tesselin::convertBytes({}, inputs[1], Command::Convert).output,
        tesselin::convertBytes({}, inputs[2], Command::Convert).output,
    };
    int wrong = 0;
    for (int i = 0; i < 100000; ++i) {
        const int which = i % 3;
        const auto run = tesselin::convertBytes({}, inputs[which],
                                                which == 0 ? Command::Format : Command::Convert);
        wrong += run.result != kRunDone || run.output != expected[which];
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
