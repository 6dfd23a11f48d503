// How a run ends its output: Format's last line ends (after the closing "~}" in HZ, after the
// last piece of a parallel run, through a sink that lends its memory), and a GB<->HZ run that
// finds neither encoding writes nothing at all, an existing output and the input itself kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/conversion.h"
#include "tests/engine/scratch_dir.h"
#include "tests/engine/small_rooms.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::hex;
using test::readFile;
using test::repeated;
using test::sameBytes;
using test::ScratchDir;
using test::SmallRooms;
using test::snapshot;
using test::writeFile;

const RunSettings kGbVariable{.userWidth = 80,
                              .outputEncoding = OutputEncoding::Gb,
                              .paragraphModel = ParagraphModel::Variable};
const RunSettings kHzVariable{.userWidth = 80,
                              .outputEncoding = OutputEncoding::Hz,
                              .paragraphModel = ParagraphModel::Variable};

struct LastLineCase {
    const char* name;
    RunSettings settings;
    LineEnd lineEnd;
    std::string input;
    std::string output; // exactly as stored
};

std::ostream& operator<<(std::ostream& os, const LastLineCase& c)
{
    return os << c.name;
}

class LastLine : public ::testing::TestWithParam<LastLineCase> {};

// The sequential engine from memory, and the same through a sink that lends the writer its rooms.
TEST_P(LastLine, EndsOnceWithTheRunsLineEnd)
{
    const LastLineCase& c = GetParam();
    const MemoryRun run = convertBytes(c.settings, c.input, Command::Format, c.lineEnd);
    EXPECT_EQ(run.result, kRunDone);
    EXPECT_TRUE(sameBytes(run.output, c.output));

    MemorySource source(c.input);
    SmallRooms rooms;
    RunOptions options;
    options.lineEnd = c.lineEnd;
    options.jobs = 1;
    EXPECT_EQ(convertStream(c.settings, source, rooms, Command::Format, options).result, kRunDone);
    EXPECT_TRUE(sameBytes(rooms.bytes, c.output)) << "through lent rooms";
}

INSTANTIATE_TEST_SUITE_P(
    Format, LastLine,
    ::testing::Values(
        LastLineCase{"EmptyStaysEmpty", kGbVariable, LineEnd::CrLf, "", ""},
        LastLineCase{"EmptyHzStaysEmpty", kHzVariable, LineEnd::CrLf, "", ""},
        LastLineCase{"AsciiGetsCrLf", kGbVariable, LineEnd::CrLf, "abc\n", "abc\r\n"},
        LastLineCase{"AsciiGetsLf", kGbVariable, LineEnd::Lf, "abc", "abc\n"},
        // The input's blank lines at the end already end the output: nothing is added.
        LastLineCase{"EndingLineBreaksKept", kGbVariable, LineEnd::Lf, "abc\n\n\n", "abc\n\n\n"},
        LastLineCase{"HzAfterTheClosingEscape", kHzVariable, LineEnd::CrLf, hex("D6 D0 0A"),
                     hex("7E 7B 56 50 7E 7D 0D 0A")},
        LastLineCase{"HzEndingLineBreakNotDoubled", kHzVariable, LineEnd::Lf, hex("D6 D0 0A 0A"),
                     hex("7E 7B 56 50 7E 7D 0A 0A")},
        // Only rejected bytes: the output holds nothing, so no line end either.
        LastLineCase{"NothingButRejectedBytes", kGbVariable, LineEnd::CrLf, hex("01 02"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// GB<->HZ keeps the input's own line ends: nothing is added at the end.
TEST(LastLine, ConversionAddsNoLineEnd)
{
    EXPECT_EQ(convertBytes({}, hex("D6 D0"), Command::Convert).output, "~{VP~}");
    EXPECT_EQ(convertBytes({}, "~{VP~}", Command::Convert).output, hex("D6 D0"));
    EXPECT_EQ(convertBytes({}, "~{VP~}\n", Command::Convert).output, hex("D6 D0 0D 0A"));
}

class RunEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    ScratchDir dir_;
};

// A file of several MiB runs in pieces side by side: the last piece's output ends its line, in
// GB and in HZ, as the sequential run's does.
TEST_F(RunEnd, ParallelRunEndsTheLastPiecesLine)
{
    writeFile(dir_ / "in", repeated(hex("D6 D0 CE C4") + " ab\n", 400000) + hex("D6 D0"));
    for (const RunSettings& settings : {kGbVariable, kHzVariable}) {
        std::string sequential;
        for (const int jobs : {1, 4}) {
            RunOptions options;
            options.jobs = jobs;
            options.lineEnd = LineEnd::Lf;
            const RunReport report = runConversion(
                settings, (dir_ / "in").c_str(), (dir_ / "out").c_str(), Command::Format, options);
            ASSERT_EQ(report.result, kRunDone);
            const std::string out = readFile(dir_ / "out");
            const std::string tail =
                settings.outputEncoding == OutputEncoding::Gb ? hex("D6 D0 0A") : "VP~}\n";
            ASSERT_GE(out.size(), tail.size());
            EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << "jobs " << jobs;
            if (jobs == 1) sequential = out;
            EXPECT_TRUE(out == sequential) << "jobs " << jobs << " differs from jobs 1";
        }
    }
}

// Neither a GB character nor a complete HZ stretch: the run is done, reports it, and writes
// nothing: an existing output, the input as its own output, and a missing output all stay as
// they were, on one job and on many (an input of several MiB is read in pieces).
TEST_F(RunEnd, NeitherEncodingFoundWritesNothing)
{
    const std::vector<std::string> inputs = {"", "plain English text\r\n",
                                             "a ~{ that never closes\n",
                                             repeated("English only, line after line.\n", 200000)};
    for (const std::string& input : inputs) {
        for (const int jobs : {1, 4}) {
            SCOPED_TRACE(std::to_string(input.size()) + " bytes, jobs " + std::to_string(jobs));
            writeFile(dir_ / "in.txt", input);
            writeFile(dir_ / "old.txt", "the old output\n");
            const auto before = snapshot(dir_.path());
            RunOptions options;
            options.jobs = jobs;
            StringSink diagnostics;
            options.diagnostics = &diagnostics;
            for (const char* out : {"old.txt", "in.txt", "new.txt"}) {
                const RunReport report = runConversion(
                    {}, (dir_ / "in.txt").c_str(), (dir_ / out).c_str(), Command::Convert, options);
                EXPECT_EQ(report.result, kRunDone) << out;
                EXPECT_TRUE(report.neitherEncoding) << out;
            }
            EXPECT_EQ(snapshot(dir_.path()), before);
            EXPECT_EQ(diagnostics.bytes, repeated("No GB or HZ words are found in the file!\n", 3));
        }
    }
}

// One GB character or one complete stretch is enough: the output is written as always.
TEST_F(RunEnd, EitherEncodingFoundReplacesTheOutput)
{
    for (const auto& [input, output] : std::vector<std::pair<std::string, std::string>>{
             {"abc " + hex("D6 D0"), "abc ~{VP~}"}, {"abc ~{VP~}", "abc " + hex("D6 D0")}}) {
        writeFile(dir_ / "in.txt", input);
        writeFile(dir_ / "out.txt", "the old output\n");
        const RunReport report = runConversion({}, (dir_ / "in.txt").c_str(),
                                               (dir_ / "out.txt").c_str(), Command::Convert);
        EXPECT_EQ(report.result, kRunDone);
        EXPECT_FALSE(report.neitherEncoding);
        EXPECT_EQ(readFile(dir_ / "out.txt"), output);
    }
}

} // namespace
} // namespace tesselin
