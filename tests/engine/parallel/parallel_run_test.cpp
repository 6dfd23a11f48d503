// The parallel run against the sequential one: the same output, rejected bytes and diagnostics
// for every job, however small the pieces (so that nearly every cut is used), and a failure in
// any piece fails the whole run with every thread ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/parallel/cut_points.h"
#include "engine/parallel/parallel_run.h"
#include "tests/engine/child_process.h"
#include "tests/engine/scratch_dir.h"
#include "tests/engine/test_bytes.h"

namespace {

using tesselin::ByteSink;
using tesselin::ByteSource;
using tesselin::Command;
using tesselin::CutRule;
using tesselin::LineEnd;
using tesselin::MemorySource;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;
using tesselin::PieceSettings;
using tesselin::RunSettings;
using tesselin::ScanSinks;
using tesselin::StringSink;
using tesselin::test::showHex;

// ---------------------------------------------------------------------------------------------
// Where the cuts fall.

TEST(CutPoints, LastCutOfEachRule)
{
    struct Case {
        const char* bytes;
        CutRule rule;
        std::size_t cut;
    };
    const Case cases[] = {
        {"", CutRule::AfterLineFeed, 0},
        {"abc", CutRule::AfterLineFeed, 0},
        {"a\nb\nc", CutRule::AfterLineFeed, 4},
        {"a\r\n", CutRule::AfterLineFeed, 3},    // after the LF of CR LF, never between
        {"a\r\nb\r", CutRule::AfterLineFeed, 3}, // a CR at the end is no cut
        {"\n", CutRule::AfterLineFeed, 1},
        // Format: after the last LF of a run of blank lines with a line of text after it.
        {"a\n\nb", CutRule::AfterBlankLines, 3},
        {"a\n \t\f\r\n  b", CutRule::AfterBlankLines, 7}, // whitespace-only lines are blank
        {"a\n\n\n\nb\nc\n", CutRule::AfterBlankLines, 5},
        {"a\nb\nc\n", CutRule::AfterBlankLines, 0},      // no blank line
        {"a\n\n", CutRule::AfterBlankLines, 0},          // the run may go on past the end
        {"a\n\n  ", CutRule::AfterBlankLines, 0},        // so may a line of blanks so far
        {"a\n\n\v\n", CutRule::AfterBlankLines, 3},      // VT is text, not a blank
        {"\n\nb", CutRule::AfterBlankLines, 2},          // blank lines at the start
        {"\n\n\n", CutRule::AfterBlankLines, 0},         // only blank lines
        {"a\n\nb\n\nc\nd", CutRule::AfterBlankLines, 6}, // the last of two
        {"a\n\nb\n\n", CutRule::AfterBlankLines, 3},     // the later run may still go on
        {"a\nb\n\n\x01", CutRule::AfterBlankLines, 5},   // a byte no rule takes is text
    };
    for (const Case& c : cases) {
        const std::string_view bytes(c.bytes, std::char_traits<char>::length(c.bytes));
        EXPECT_EQ(tesselin::lastCut(bytes, c.rule), c.cut) << showHex(bytes);
    }
}

TEST(CutPoints, BlankLinesOfTheTokenBeforeACut)
{
    struct Case {
        const char* bytes;
        std::size_t cut;
        std::int32_t blankLines;
        std::size_t start; // of the token's first line
    };
    const Case cases[] = {
        {"a\n\nb", 3, 1, 2},       {"a\n \n\t\n\nb", 7, 3, 2},
        {"xy\n\r \n\nb", 7, 2, 3}, {"\n\nb", 2, 2, 0}, // the run from the first byte
        {"\n", 1, 1, 0},           {" \n\na", 3, 2, 0},
    };
    for (const Case& c : cases) {
        const std::string_view bytes(c.bytes, std::char_traits<char>::length(c.bytes));
        EXPECT_EQ(tesselin::blankLinesBefore(bytes, c.cut), c.blankLines) << showHex(bytes);
        std::int32_t lines = 0;
        EXPECT_EQ(tesselin::blankLinesStart(bytes, c.cut, &lines), c.start) << showHex(bytes);
        EXPECT_EQ(lines, c.blankLines) << showHex(bytes);
    }
}

// ---------------------------------------------------------------------------------------------
// The parallel run equals the sequential one.

struct Job {
    const char* name;
    Command command;
    RunSettings settings;
};

// GB -> HZ and HZ -> GB are one command (the detection decides); Format in both models and
// both encodings, at a narrow width (lines wrap often) and at the usual one.
std::vector<Job> allJobs()
{
    std::vector<Job> jobs{{"convert", Command::Convert, RunSettings{}}};
    for (const int width : {1, 12, 80}) {
        for (const ParagraphModel model : {ParagraphModel::Variable, ParagraphModel::Fixed}) {
            for (const OutputEncoding encoding : {OutputEncoding::Hz, OutputEncoding::Gb}) {
                jobs.push_back({"format", Command::Format, RunSettings{width, encoding, model}});
            }
        }
    }
    return jobs;
}

struct Streams {
    bool ok = false;
    std::string output;
    std::string rejected;
    std::string diagnostics;
};

Streams inPieces(const Job& job, ByteSource& source, LineEnd lineEnd, const PieceSettings& pieces)
{
    StringSink output;
    StringSink rejected;
    StringSink diagnostics;
    Streams s;
    s.ok = tesselin::runInPieces(job.settings, source, ScanSinks{output, &rejected, &diagnostics},
                                 lineEnd, job.command, pieces);
    s.output = std::move(output.bytes);
    s.rejected = std::move(rejected.bytes);
    s.diagnostics = std::move(diagnostics.bytes);
    return s;
}

// The sequential engine at the same layer as the pieces (the run driver's last line end comes
// after both).
Streams sequential(const Job& job, std::string_view input, LineEnd lineEnd)
{
    MemorySource source(input);
    PieceSettings oneJob;
    oneJob.jobs = 1;
    return inPieces(job, source, lineEnd, oneJob);
}

// The bytes read only in order, as from a pipe or a front end's filter: one reader cuts them.
class InOrderSource final : public ByteSource {
public:
    explicit InOrderSource(std::string_view bytes) : inner_(bytes) {}
    long read(char* buf, std::size_t cap) override { return inner_.read(buf, cap); }
    bool rewind() override { return inner_.rewind(); }

private:
    MemorySource inner_;
};

// The bytes read by offset, each read cut short at a size that changes with the offset (1 to
// most bytes), as a read of a file may be: the blocks are then read in several reads.
class ShortReadsSource final : public ByteSource, public tesselin::PositionalSource {
public:
    ShortReadsSource(std::string_view bytes, std::size_t most) : inner_(bytes), most_(most) {}
    long read(char* buf, std::size_t cap) override { return inner_.read(buf, cap); }
    bool rewind() override { return inner_.rewind(); }
    tesselin::PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto k = 1 + static_cast<std::size_t>(offset * 7919 % static_cast<long long>(most_));
        return inner_.readAt(buf, std::min(cap, k), offset);
    }

private:
    MemorySource inner_;
    std::size_t most_;
};

// How a parallel run gets its input: read in order, its size known (a file) or found out by
// reading ahead (a pipe), or read by offset in blocks side by side.
enum class Reading { InOrderSizeUnknown, InOrderSizeKnown, ByOffset, ByOffsetShortReads };

const char* describe(Reading reading)
{
    switch (reading) {
    case Reading::InOrderSizeUnknown:
        return "read in order, size unknown";
    case Reading::InOrderSizeKnown:
        return "read in order, size known";
    case Reading::ByOffset:
        return "read by offset";
    case Reading::ByOffsetShortReads:
        return "read by offset in short reads";
    }
    return "";
}

Streams inPieces(const Job& job, std::string_view input, LineEnd lineEnd, PieceSettings pieces,
                 Reading reading = Reading::ByOffset)
{
    pieces.inputBytes =
        reading == Reading::InOrderSizeUnknown ? -1 : static_cast<long long>(input.size());
    if (reading == Reading::InOrderSizeUnknown || reading == Reading::InOrderSizeKnown) {
        InOrderSource source(input);
        return inPieces(job, source, lineEnd, pieces);
    }
    if (reading == Reading::ByOffsetShortReads) {
        ShortReadsSource source(input, 2 * pieces.pieceBytes + 3);
        return inPieces(job, source, lineEnd, pieces);
    }
    MemorySource source(input);
    return inPieces(job, source, lineEnd, pieces);
}

// Every job on input, with pieces of each size and each way of reading: the same streams as the
// sequential run.
void expectSameAsSequential(std::string_view input, const std::string& what,
                            std::initializer_list<std::size_t> pieceSizes)
{
    for (const Job& job : allJobs()) {
        for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
            const Streams expected = sequential(job, input, lineEnd);
            for (const std::size_t size : pieceSizes) {
                PieceSettings pieces;
                pieces.jobs = 3;
                pieces.pieceBytes = size;
                // The stretch without a cut is short too, so that the sequential rest is tried.
                for (const std::size_t longest : {std::size_t{0}, 24 * size}) {
                    pieces.longestStretch = longest;
                    // Read in order with the size found out by reading ahead (a pipe) or known
                    // (a file), and by offset in reads of every length up to two pieces.
                    const Reading inOrder =
                        longest == 0 ? Reading::InOrderSizeUnknown : Reading::InOrderSizeKnown;
                    for (const Reading reading : {inOrder, Reading::ByOffsetShortReads}) {
                        const Streams got = inPieces(job, input, lineEnd, pieces, reading);
                        const auto where =
                            ::testing::Message()
                            << what << ", " << job.name << " width " << job.settings.userWidth
                            << tesselin::test::describeFormat(job.settings) << ", pieces of "
                            << size << ", longest stretch " << longest << ", " << describe(reading)
                            << (lineEnd == LineEnd::Lf ? ", LF" : ", CR LF");
                        ASSERT_TRUE(got.ok) << where;
                        ASSERT_EQ(showHex(got.output), showHex(expected.output)) << where;
                        ASSERT_EQ(showHex(got.rejected), showHex(expected.rejected)) << where;
                        ASSERT_EQ(got.diagnostics, expected.diagnostics) << where;
                    }
                }
            }
        }
    }
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(ParallelRun, EveryFuzzSeedGivesTheSequentialStreams)
{
    // The seeds start with three bytes of settings for the fuzz targets; here they are text.
    std::vector<std::filesystem::path> seeds;
    for (const char* command : {"convert", "format"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(TESSELIN_FUZZ_SEEDS) / command))
            seeds.push_back(entry.path());
    }
    ASSERT_FALSE(seeds.empty()) << "no fuzz seeds in " << TESSELIN_FUZZ_SEEDS;
    for (const auto& seed : seeds) {
        expectSameAsSequential(readAll(seed), seed.filename().string(), {1, 5, 64});
    }
}

// Inputs made to put the cuts where they are hardest.
TEST(ParallelRun, InputsThatStressTheCuts)
{
    const std::string gb = "\xD6\xD0\xCE\xC4";
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"HZ stretches left open across line ends",
         "~{<:~}\n~{<:\n<:<:\n~}ab\n~{<:~}\n~{<:\nx\n\n~}\n"},
        {"HZ stretch open before a long line without a cut",
         "~{<:~}\n~{<:\n" + std::string(300, '<') + "\n~}ab\n~{<:\n\n" + std::string(300, 'x') +
             "~}"},
        {"HZ with errors on many lines", "~{<:~}\n~{ \n\t\n~{<~}\n~}\n~{<:~}\x01\n~{\x80\n"},
        {"HZ with continuations and tildes", "~{<:~}~\nab~~\n~\r\n~{<:~}\n~"},
        {"Format without blank lines", "  " + gb + " abc,\n" + gb + "\n  def.\n" + gb + gb + "\n"},
        {"Format with only blank lines", "\n\n \n\t\n\n"},
        {"Format with whitespace-only lines", "a\n \t\n\f\n\r\n  b\n  \n c\n"},
        {"Format with blank-line runs everywhere",
         "\n\n" + gb + "\n\n\n  abc\n\n" + gb + " x\n\n \n  " + gb + "\n\n"},
        {"CR LF line ends", "a\r\n\r\n  " + gb + "\r\n\r\n\r\nb\r\n \r\n  c\r"},
        {"CR CR LF keeps one CR", "a\r\r\n\r\r\n" + gb + "\r\r\n\r\nb"},
        {"0x1A ends the input", "a\n\n" + gb + "\n\n~{<:~}\n\x1A\n\nafter\n"},
        {"GB after a long ASCII start", "ab\ncd\n\nef\n~{<:~}\n" + gb + "\n~{<:~}\n"},
        {"HZ decided late", "ab\ncd ~{ab\n\nef\n~{<:~}\n~{<:\n\n"},
        {"neither GB nor HZ", "ab\n\ncd\n~{ab\n"},
        {"NUL bytes", std::string("a\0\n\n\0b\n~{<:~}\0\n", 15)},
    };
    for (const Case& c : cases)
        expectSameAsSequential(c.input, c.what, {1, 2, 3, 7, 13});
}

// A long mixed input with pieces of a few kilobytes: many pieces in flight at once.
std::string mixedText(std::size_t lines, unsigned seed)
{
    std::mt19937 random(seed);
    const std::string gb[] = {"\xD6\xD0\xCE\xC4", "\xB0\xA1", "\xA3\xB1\xA3\xB2"};
    const std::string ascii[] = {"abc", "x", "3.14", "a,b", "!", "~", "  ", "\t", "(", "word"};
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        const unsigned kind = random() % 8;
        if (kind == 0) {
            text += random() % 2 == 0 ? "\n" : " \t\n"; // a blank line
            continue;
        }
        if (kind == 1) text += "  "; // an indented line
        const unsigned tokens = random() % 12;
        for (unsigned t = 0; t < tokens; ++t) {
            text += random() % 2 == 0 ? gb[random() % 3] : ascii[random() % 10];
            if (random() % 3 == 0) text += ' ';
        }
        text += random() % 10 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(ParallelRun, LongMixedInputsInManyPieces)
{
    const std::string gbText = mixedText(4000, 1);
    expectSameAsSequential(gbText, "mixed GB text", {997, 4096});
    // Its HZ form as the sequential engine writes it, as an HZ input.
    const std::string hzText =
        tesselin::convertBytes({}, gbText, Command::Convert, LineEnd::Lf).output;
    ASSERT_NE(hzText.find("~{"), std::string::npos);
    expectSameAsSequential(hzText, "mixed HZ text", {997, 4096});
    // A paragraph of some 80 KB without a blank line: more than the room in front of a block
    // read by offset, less than the stretch after which the rest is scanned sequentially.
    std::string paragraph;
    while (paragraph.size() < 80000)
        paragraph += "\xD6\xD0\xCE\xC4 abc\n";
    expectSameAsSequential(mixedText(600, 4) + "\n\n" + paragraph + "\n" + mixedText(600, 5),
                           "a long paragraph", {4096});
}

// HZ with an error in many pieces, read by offset: each piece is converted before the number of
// its first line is known, and the writer numbers its diagnostics. The lines are those where
// the errors were put, as the sequential run gives them.
TEST(ParallelRun, HzErrorsInManyPiecesGiveTheirTrueLineNumbers)
{
    // Each in GB mode inside a stretch closed on its line: one error, the byte shown after "near "
    // (a NUL as nothing).
    const std::string_view badBytes[] = {std::string_view("\x01", 1), std::string_view("\x80", 1),
                                         std::string_view("\0", 1)};
    std::string hz = "~{<V~}\n"; // a complete stretch first: the detection decides for HZ
    std::string expected;
    long line = 2;
    for (int i = 0; hz.size() < 60000; ++i, ++line) {
        if (i % 29 == 0) {
            const std::string_view bad = badBytes[(i / 29) % 3];
            hz += "ab ~{<V";
            hz += bad;
            hz += ";R~} cd\n";
            expected += "Error in HZ file at line " + std::to_string(line) + ", near " +
                        std::string(bad == std::string_view("\0", 1) ? "" : bad) + "\n";
        } else {
            hz += i % 3 == 0 ? "~{<V;R~}\n" : "plain ASCII text, line after line\n";
        }
    }
    const Job convert{"convert", Command::Convert, RunSettings{}};
    const Streams sequentialRun = sequential(convert, hz, LineEnd::Lf);
    ASSERT_EQ(sequentialRun.diagnostics, expected);
    for (const std::size_t size : {std::size_t{1000}, std::size_t{4096}}) {
        for (const Reading reading :
             {Reading::ByOffset, Reading::ByOffsetShortReads, Reading::InOrderSizeKnown}) {
            PieceSettings pieces;
            pieces.jobs = 3;
            pieces.pieceBytes = size;
            const Streams got = inPieces(convert, hz, LineEnd::Lf, pieces, reading);
            SCOPED_TRACE(::testing::Message() << "pieces of " << size << ", " << describe(reading));
            ASSERT_TRUE(got.ok);
            EXPECT_EQ(got.diagnostics, expected);
            EXPECT_TRUE(got.output == sequentialRun.output);
        }
    }
    // Stretches left open across line ends among them: the pieces after those are converted
    // again from GB mode, the others are numbered by the writer.
    std::string open = hz;
    for (std::size_t at = 5000; at < open.size(); at += 7000) {
        const std::size_t lineEnd = open.find("~}\n", at);
        if (lineEnd != std::string::npos) open.erase(lineEnd, 2);
    }
    expectSameAsSequential(open, "HZ errors and open stretches", {1000, 4096});
}

// Pieces of the usual size, whose output is written in place into several of the rooms the run
// lends its output buffers: the rooms come out in order, none twice, none lost.
TEST(ParallelRun, PiecesWhoseOutputFillsSeveralRooms)
{
    const std::string input = mixedText(90000, 3); // about 1.6 MB: five pieces and a rest
    for (const Job& job : {Job{"convert", Command::Convert, RunSettings{}},
                           Job{"format", Command::Format,
                               RunSettings{.userWidth = 12,
                               .outputEncoding = OutputEncoding::Hz,
                               .paragraphModel = ParagraphModel::Variable}}}) {
        const Streams expected = sequential(job, input, LineEnd::CrLf);
        ASSERT_GT(expected.output.size(), input.size()); // more than a room for every piece
        for (const Reading reading : {Reading::InOrderSizeUnknown, Reading::ByOffset}) {
            PieceSettings pieces;
            pieces.jobs = 3;
            pieces.pieceBytes = 300000;
            const Streams got = inPieces(job, input, LineEnd::CrLf, pieces, reading);
            ASSERT_TRUE(got.ok) << job.name << ", " << describe(reading);
            EXPECT_TRUE(got.output == expected.output) << job.name << ", " << describe(reading);
            EXPECT_EQ(got.rejected, expected.rejected) << job.name << ", " << describe(reading);
            EXPECT_EQ(got.diagnostics, expected.diagnostics)
                << job.name << ", " << describe(reading);
        }
    }
}

// The writer puts out whole blocks (kWriteBlockBytes) but for its last write, holding the bytes
// after the last whole block back for the next piece's; and once more than kMostRoomsWaiting
// rooms of pieces of little output wait, it writes them all. The bytes are the sequential run's.
class WriteEnds final : public ByteSink {
public:
    bool write(const char* data, std::size_t n) override
    {
        bytes.append(data, n);
        if (n > 0) ends.push_back(bytes.size());
        return true;
    }
    bool writePieces(const iovec* pieces, int count) override
    {
        const std::size_t before = bytes.size();
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
        if (bytes.size() > before) ends.push_back(bytes.size());
        return true;
    }
    std::string bytes;
    std::vector<std::size_t> ends; // the output's size after each write that added to it
};

// Converts input in pieces of the given size on three threads into a WriteEnds.
WriteEnds writtenInPieces(const Job& job, const std::string& input, std::size_t pieceBytes)
{
    PieceSettings pieces;
    pieces.jobs = 3;
    pieces.pieceBytes = pieceBytes;
    pieces.inputBytes = static_cast<long long>(input.size());
    MemorySource source(input);
    WriteEnds output;
    StringSink rejected;
    EXPECT_TRUE(tesselin::runInPieces(job.settings, source, ScanSinks{output, &rejected, nullptr},
                                      LineEnd::CrLf, job.command, pieces));
    return output;
}

const Job kBlockJobs[] = {Job{"convert", Command::Convert, RunSettings{}},
                          Job{"format", Command::Format,
                              RunSettings{.userWidth = 40,
                                          .outputEncoding = OutputEncoding::Gb,
                                          .paragraphModel = ParagraphModel::Fixed}}};

TEST(ParallelRun, TheOutputIsWrittenInWholeBlocksButTheLast)
{
    constexpr std::size_t kBlock = tesselin::kWriteBlockBytes;
    const std::string input = mixedText(240000, 12);
    for (const Job& job : kBlockJobs) {
        const Streams expected = sequential(job, input, LineEnd::CrLf);
        ASSERT_GT(expected.output.size(), 5 * kBlock);
        // Pieces whose rooms hold enough output that a block waits in fewer than
        // kMostRoomsWaiting of them.
        for (const std::size_t pieceBytes : {std::size_t{100000}, std::size_t{300000}}) {
            const WriteEnds output = writtenInPieces(job, input, pieceBytes);
            EXPECT_TRUE(output.bytes == expected.output) << job.name << ", pieces " << pieceBytes;
            ASSERT_GT(output.ends.size(), 2u);
            for (std::size_t i = 0; i + 1 < output.ends.size(); ++i) {
                EXPECT_EQ(output.ends[i] % kBlock, 0u)
                    << job.name << ", pieces " << pieceBytes << ", write " << i;
            }
        }
    }
}

TEST(ParallelRun, RoomsOfLittleOutputAreWrittenBeforeABlockIsWhole)
{
    // Pieces of about 1000 bytes: a whole block would keep some 500 rooms at the writer. Once
    // more than kMostRoomsWaiting wait they are written, a small part of a block at a time.
    constexpr std::size_t kBlock = tesselin::kWriteBlockBytes;
    const std::string input = mixedText(90000, 12);
    for (const Job& job : kBlockJobs) {
        const Streams expected = sequential(job, input, LineEnd::CrLf);
        ASSERT_GT(expected.output.size(), 2 * kBlock);
        const WriteEnds output = writtenInPieces(job, input, 1000);
        EXPECT_TRUE(output.bytes == expected.output) << job.name;
        std::size_t before = 0;
        for (const std::size_t end : output.ends) {
            EXPECT_LT(end - before, kBlock / 4) << job.name << ", the write ending at " << end;
            before = end;
        }
    }
}

// A source read by offset is cut by looking only at a window of bytes before each piece's
// aimed end, which grows while it holds no cut, or only part of the blank-line token before its
// last cut (the token is counted whole); pieces here are 8192 bytes, the first window 4096.
TEST(ParallelRun, CutsFoundInWindowsBeforeThePiecesEnds)
{
    const std::string gb = "\xD6\xD0\xCE\xC4";
    std::string blankRun;
    for (int i = 0; i < 3000; ++i)
        blankRun += i % 3 == 0 ? "\n" : " \n";
    std::string longLine;
    while (longLine.size() < 10000)
        longLine += gb + " word ";
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        // The run of blank lines ends just before the first piece's aimed end and begins
        // before its first window.
        {"a blank-line run longer than the window",
         std::string(2000, 'a') + "\n" + blankRun + "x\n" + mixedText(300, 7)},
        {"blank-line runs across every window's start",
         mixedText(100, 8) + blankRun + gb + "\n" + blankRun + "y\n" + mixedText(100, 9)},
        {"a line longer than the window and the piece",
         mixedText(200, 10) + longLine + "\n" + mixedText(200, 11) + longLine + longLine},
        {"no line end at all", longLine + longLine + longLine},
    };
    for (const Case& c : cases)
        expectSameAsSequential(c.input, c.what, {8192});
}

// The threads read their pieces' bytes to cache lines' starts, where the kernel copies a file's
// bytes fastest: all but the cutting's windows (a few KiB before each piece's end) and the
// bytes already known from them. The output stays the sequential run's.
class AlignmentSource final : public ByteSource, public tesselin::PositionalSource {
public:
    explicit AlignmentSource(std::string_view bytes) : inner_(bytes) {}
    long read(char* buf, std::size_t cap) override { return inner_.read(buf, cap); }
    bool rewind() override { return inner_.rewind(); }
    tesselin::PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const long got = inner_.readAt(buf, cap, offset);
        const std::lock_guard<std::mutex> lock(mutex_);
        (reinterpret_cast<std::uintptr_t>(buf) % tesselin::kReadAlign == 0 ? aligned : other) +=
            got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    }
    std::size_t aligned = 0;
    std::size_t other = 0;

private:
    MemorySource inner_;
    std::mutex mutex_;
};

TEST(ParallelRun, PiecesAreReadToCacheLineStarts)
{
    const std::string input = mixedText(180000, 12);
    ASSERT_GT(input.size(), std::size_t{2} << 20); // smaller inputs run on one thread
    for (const Job& job : kBlockJobs) {
        for (const std::size_t pieceBytes : {std::size_t{0}, std::size_t{100003}}) {
            PieceSettings pieces;
            pieces.jobs = 3;
            pieces.pieceBytes = pieceBytes;
            pieces.inputBytes = static_cast<long long>(input.size());
            AlignmentSource source(input);
            const Streams got = inPieces(job, source, LineEnd::CrLf, pieces);
            const auto where = ::testing::Message()
                               << job.name << ", pieces of " << pieceBytes << ": " << source.aligned
                               << " bytes read to a line's start, " << source.other << " elsewhere";
            ASSERT_TRUE(got.ok) << where;
            EXPECT_EQ(got.output, sequential(job, input, LineEnd::CrLf).output) << where;
            EXPECT_GE(source.aligned + source.other, input.size()) << where;
            EXPECT_GT(source.aligned, input.size() / 10 * 9) << where;
        }
    }
}

// A file that another process truncates while it is read: a piece's read comes short, the
// input ends there, and the pieces cut after it (from bytes seen earlier) write nothing.
class TruncatedSource final : public ByteSource, public tesselin::PositionalSource {
public:
    TruncatedSource(std::string_view bytes, std::size_t end) : inner_(bytes), end_(end) {}
    long read(char* buf, std::size_t cap) override
    {
        const long got = inner_.read(buf, std::min(cap, end_ - std::min(end_, read_)));
        read_ += static_cast<std::size_t>(std::max(got, 0L));
        return got;
    }
    bool rewind() override
    {
        read_ = 0;
        return inner_.rewind();
    }
    tesselin::PositionalSource* positional() override { return this; }
    // A read that starts before the end stops there, and one at the end finds nothing; a read
    // beyond it still finds the old bytes, as a window looking ahead may have.
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto at = static_cast<std::size_t>(offset);
        if (at == end_) return 0;
        return inner_.readAt(buf, at < end_ ? std::min(cap, end_ - at) : cap, offset);
    }

private:
    MemorySource inner_;
    std::size_t end_;
    std::size_t read_ = 0;
};

TEST(ParallelRun, AFileTruncatedWhileReadEndsWhereItsReadCameShort)
{
    // Lines of 100 bytes: the pieces of the conversions start at multiples of 8100, so the end
    // falls inside a piece's first half, where no window of the cutting looks.
    std::string lines;
    for (int i = 0; lines.size() < 80000; ++i) {
        lines += std::string(i % 11 == 0 ? 0 : 98, static_cast<char>('a' + i % 26)) +
                 (i % 11 == 0 ? "\n" : " \n");
    }
    const std::string hz =
        tesselin::convertBytes({}, lines + "\xD6\xD0\n", Command::Convert, LineEnd::Lf).output;
    for (const Job& job : allJobs()) {
        for (const std::string* input : {&std::as_const(lines), &hz}) {
            const std::size_t end = 3 * 8100 + 1000;
            PieceSettings pieces;
            pieces.jobs = 3;
            pieces.pieceBytes = 8192;
            pieces.inputBytes = static_cast<long long>(input->size());
            TruncatedSource source(*input, end);
            const Streams got = inPieces(job, source, LineEnd::CrLf, pieces);
            const Streams expected = sequential(job, input->substr(0, end), LineEnd::CrLf);
            SCOPED_TRACE(::testing::Message() << job.name << " width " << job.settings.userWidth);
            ASSERT_TRUE(got.ok);
            EXPECT_TRUE(got.output == expected.output);
            EXPECT_EQ(got.rejected, expected.rejected);
            EXPECT_EQ(got.diagnostics, expected.diagnostics);
        }
    }
}

// A file another process rewrites in place while it is read: every byte read by offset a
// second time comes back changed (an LF becomes a letter, any other byte an LF), in reads cut
// short at sizes that change with the offset. The first read of each offset gets the bytes as
// they were, so a run that reads each byte once converts exactly the input given. Reads in
// order are left as they are: the detection reads the head in order and the run then reads the
// file again from its first byte by offset, as the sequential engine rewinds to read it again.
class RewrittenSource final : public ByteSource, public tesselin::PositionalSource {
public:
    RewrittenSource(std::string_view bytes, std::size_t most)
        : bytes_(bytes), inOrder_(bytes), readBefore_(bytes.size(), false), most_(most)
    {
    }
    long read(char* buf, std::size_t cap) override { return inOrder_.read(buf, cap); }
    bool rewind() override { return inOrder_.rewind(); }
    tesselin::PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= bytes_.size()) return 0;
        const auto most =
            1 + static_cast<std::size_t>(offset * 7919 % static_cast<long long>(most_));
        const std::size_t k = std::min({cap, most, bytes_.size() - at});
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < k; ++i) {
            const char byte = bytes_[at + i];
            const std::size_t byteAt = at + i;
            if (!readBefore_[byteAt]) {
                readBefore_[byteAt] = true;
                buf[i] = byte;
                continue;
            }
            if (firstReadAgain_ < 0) firstReadAgain_ = static_cast<long long>(byteAt);
            buf[i] = byte == '\n' ? 'a' : '\n';
        }
        return static_cast<long>(k);
    }
    // The first offset read a second time, or -1.
    long long firstReadAgain() const { return firstReadAgain_; }

private:
    std::string_view bytes_;
    MemorySource inOrder_;
    std::mutex mutex_;
    std::vector<bool> readBefore_;
    long long firstReadAgain_ = -1;
    std::size_t most_;
};

TEST(ParallelRun, AFileRewrittenWhileReadIsConvertedAsFirstRead)
{
    const std::string gb = "\xD6\xD0\xCE\xC4";
    std::string longLine;
    while (longLine.size() < 10000)
        longLine += gb + " word ";
    std::string blankRun;
    for (int i = 0; i < 3000; ++i)
        blankRun += i % 3 == 0 ? "\n" : " \n";
    const std::string small = mixedText(300, 21);
    const std::string large = mixedText(3000, 22) + "\n\n" + longLine + "\n" + blankRun + "x\n" +
                              mixedText(1000, 23) + longLine + longLine;
    const auto hzOf = [](const std::string& text) {
        return tesselin::convertBytes({}, text, Command::Convert, LineEnd::Lf).output;
    };
    struct Case {
        const char* what;
        std::string input;
        std::initializer_list<std::size_t> pieceSizes;
    };
    // Pieces far smaller than the first window (each window starts at its piece's first byte),
    // about as large, and larger (windows that grow, stretches without a cut).
    const Case cases[] = {
        {"small GB text", small, {1, 3, 64}},
        {"small HZ text", hzOf(small), {1, 3, 64}},
        {"GB text with long lines and blank runs", large, {997, 4096, 8192}},
        {"HZ text with long lines", hzOf(large), {997, 4096, 8192}},
        {"0x1A ends the input", small + "\x1A" + small, {7, 64}},
    };
    for (const Case& c : cases) {
        for (const Job& job : allJobs()) {
            const Streams expected = sequential(job, c.input, LineEnd::CrLf);
            for (const std::size_t size : c.pieceSizes) {
                for (const std::size_t longest : {std::size_t{0}, 5 * size}) {
                    PieceSettings pieces;
                    pieces.jobs = 3;
                    pieces.pieceBytes = size;
                    pieces.longestStretch = longest;
                    pieces.inputBytes = static_cast<long long>(c.input.size());
                    RewrittenSource source(c.input, 2 * size + 3);
                    const Streams got = inPieces(job, source, LineEnd::CrLf, pieces);
                    SCOPED_TRACE(::testing::Message()
                                 << c.what << ", " << job.name << " width "
                                 << job.settings.userWidth
                                 << tesselin::test::describeFormat(job.settings) << ", pieces of "
                                 << size << ", longest stretch " << longest);
                    ASSERT_EQ(source.firstReadAgain(), -1);
                    ASSERT_TRUE(got.ok);
                    ASSERT_EQ(showHex(got.output), showHex(expected.output));
                    ASSERT_EQ(showHex(got.rejected), showHex(expected.rejected));
                    ASSERT_EQ(got.diagnostics, expected.diagnostics);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Failures: in any piece they fail the run, and every thread has ended when it returns.

// The threads of this process.
std::size_t threadCount()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        static_cast<void>(entry);
        ++n;
    }
    return n;
}

// The threads of this process once those that ended are gone, read again for up to three
// seconds while more than `expected` are listed: a thread whose end pthread_join has seen
// can still be listed for a moment while the kernel takes it down.
std::size_t threadCountSettledTo(std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::size_t n = threadCount();
    while (n > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = threadCount();
    }
    return n;
}

// Fails every read from the given offset on, read in order or by offset.
class FailingSource final : public ByteSource, public tesselin::PositionalSource {
public:
    FailingSource(std::string_view bytes, std::size_t failAt, bool byOffset)
        : inner_(bytes), failAt_(failAt), byOffset_(byOffset)
    {
    }
    long read(char* buf, std::size_t cap) override
    {
        if (read_ >= failAt_) return -1;
        const long got = inner_.read(buf, std::min(cap, failAt_ - read_));
        read_ += static_cast<std::size_t>(got);
        return got;
    }
    bool rewind() override
    {
        read_ = 0;
        return inner_.rewind();
    }
    tesselin::PositionalSource* positional() override { return byOffset_ ? this : nullptr; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= failAt_) return -1;
        return inner_.readAt(buf, std::min(cap, failAt_ - at), offset);
    }

private:
    MemorySource inner_;
    std::size_t failAt_;
    bool byOffset_;
    std::size_t read_ = 0;
};

// Takes the first writes whole, then fails every write.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t goodWrites) : left_(goodWrites) {}
    bool write(const char* data, std::size_t n) override
    {
        if (left_ == 0) return false;
        --left_;
        bytes.append(data, n);
        return true;
    }
    std::string bytes;

private:
    std::size_t left_;
};

TEST(ParallelRun, AFailureInAMiddlePieceFailsTheRunAndEndsEveryThread)
{
    const std::string input = mixedText(3000, 2);
    const std::size_t threadsBefore = threadCount();
    for (const Reading reading : {Reading::InOrderSizeUnknown, Reading::ByOffset}) {
        const bool byOffset = reading == Reading::ByOffset;
        PieceSettings pieces;
        pieces.jobs = 4;
        pieces.pieceBytes = 1024;
        pieces.inputBytes = byOffset ? static_cast<long long>(input.size()) : -1;
        for (const Job& job : allJobs()) {
            SCOPED_TRACE(::testing::Message() << job.name << " width " << job.settings.userWidth
                                              << ", " << describe(reading));
            const Streams whole = sequential(job, input, LineEnd::CrLf);
            {
                // The conversion of piece 5 fails (as when memory runs out).
                PieceSettings failing = pieces;
                failing.tuning.failingPiece = 5;
                const Streams got = inPieces(job, input, LineEnd::CrLf, failing, reading);
                EXPECT_FALSE(got.ok);
                // What was written is a beginning of the whole output, never more of it.
                EXPECT_EQ(whole.output.compare(0, got.output.size(), got.output), 0);
                EXPECT_LT(got.output.size(), whole.output.size());
            }
            {
                // A read fails in the middle of the input.
                FailingSource source(input, input.size() / 2, byOffset);
                const Streams got = inPieces(job, source, LineEnd::CrLf, pieces);
                EXPECT_FALSE(got.ok);
                EXPECT_EQ(whole.output.compare(0, got.output.size(), got.output), 0);
                EXPECT_LT(got.output.size(), whole.output.size());
            }
            {
                // The writer's third write fails.
                FailingSink output(2);
                StringSink rejected;
                StringSink diagnostics;
                MemorySource source(input);
                EXPECT_FALSE(tesselin::runInPieces(job.settings, source,
                                                   ScanSinks{output, &rejected, &diagnostics},
                                                   LineEnd::CrLf, job.command, pieces));
                EXPECT_EQ(whole.output.compare(0, output.bytes.size(), output.bytes), 0);
            }
            {
                const Streams got = inPieces(job, input, LineEnd::CrLf, pieces, reading);
                EXPECT_TRUE(got.ok);
                EXPECT_EQ(got.output, whole.output);
            }
            EXPECT_EQ(threadCountSettledTo(threadsBefore), threadsBefore)
                << "a thread of the run is still there";
        }
    }
}

TEST(ParallelRun, NoRoomForThreadsRunsOnTheThreadsThatStart)
{
    // A user at the limit of its processes can start no thread: the run converts on the threads
    // it could start (here only its own) and gives the same bytes, instead of ending the
    // process from inside the thread library or waiting for a thread that never came.
    const std::string input = mixedText(3000, 6);
    // 0 when every job gave the sequential output; 3, 4: no other user or no limit; 5: not so.
    const auto report = tesselin::test::reportFromChild([&input] {
        ::alarm(120); // a run that waits for ever ends the child
        // The limit holds for users without the right to pass it: root becomes another user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        const rlimit none{1, 1}; // below what the user runs already
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 4;
        PieceSettings pieces;
        pieces.jobs = 4;
        pieces.pieceBytes = 1024;
        for (const Job& job : allJobs()) {
            for (const Reading reading : {Reading::InOrderSizeUnknown, Reading::ByOffset}) {
                const Streams got = inPieces(job, input, LineEnd::CrLf, pieces, reading);
                if (!got.ok || got.output != sequential(job, input, LineEnd::CrLf).output) return 5;
            }
        }
        return 0;
    });
    ASSERT_TRUE(report.has_value()) << "the run ended its process";
    EXPECT_EQ(*report, 0);
}

TEST(ParallelRun, AWriteThatFailsInAMiddlePieceKeepsTheOldOutput)
{
    // A real fault through the front ends' entry: the file size limit makes a write of the
    // output fail (EFBIG) once a few pieces are written, with four threads converting. The run
    // fails, the old output and the directory are as they were, and no thread is left.
    tesselin::test::ScratchDir dir;
    const std::string input = mixedText(240000, 3); // about 4 MB: pieces of 128 KiB
    ASSERT_GT(input.size(), std::size_t{3} << 20);
    tesselin::test::writeFile(dir / "in.txt", input);
    tesselin::test::writeFile(dir / "out.txt", "the old output\r\n");
    const auto before = tesselin::test::snapshot(dir.path());
    for (const Command command : {Command::Convert, Command::Format}) {
        SCOPED_TRACE(command);
        struct Outcome {
            int result = -100; // no limit set
            int error = 0;
            long threads = 0;
        };
        const auto outcome = tesselin::test::reportFromChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = rlim_t{1} << 20;
            const rlimit lim{limit, limit};
            Outcome o;
            if (::setrlimit(RLIMIT_FSIZE, &lim) == 0) {
                tesselin::RunOptions options;
                options.jobs = 4;
                const tesselin::RunReport report = tesselin::runConversion(
                    RunSettings{.userWidth = 20,
                                .outputEncoding = OutputEncoding::Gb,
                                .paragraphModel = ParagraphModel::Variable},
                    (dir / "in.txt").c_str(), (dir / "out.txt").c_str(), command, options);
                o = {report.result, report.error, static_cast<long>(threadCountSettledTo(1))};
            }
            return o;
        });
        ASSERT_TRUE(outcome.has_value()) << "the run ended its process";
        EXPECT_EQ(outcome->result, tesselin::kRunFailed);
        EXPECT_EQ(outcome->error, EFBIG);
        EXPECT_EQ(outcome->threads, 1) << "threads of the run are left in the child";
        EXPECT_EQ(tesselin::test::snapshot(dir.path()), before);
    }
}

} // namespace
