// A token is matched as it would be had the whole input come in one read: the runs that rules
// take beyond the automaton (GB characters, HZ pairs, HZ text, spaces) go on across a read's
// end as the same token. Checked two ways: inputs whose right output is known, with a run cut
// by the 64 KiB read right before bytes that another rule would take on their own; and every
// seed input of the fuzz targets and a set of runs across reads, in all six jobs, at read sizes
// that cut every token at every place, compared with the run in the input buffer's own reads.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::crlf;
using test::describe;
using test::everyReadSize;
using test::gbChars;
using test::hex;
using test::hzForm;
using test::Job;
using test::Reads;
using test::ReadSizes;
using test::sameBytes;

constexpr std::size_t kRead = std::size_t{64} * 1024; // what one read of the input asks for

// The six jobs: GB<->HZ, and Format in both models with both output encodings.
const Job kJobs[] = {
    {"convert", Command::Convert, {}},
    {"format fixed GB",
     Command::Format,
     {.userWidth = 30,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format fixed HZ",
     Command::Format,
     {.userWidth = 30,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format variable GB",
     Command::Format,
     {.userWidth = 30,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Variable}},
    {"format variable HZ",
     Command::Format,
     {.userWidth = 30,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Variable}},
    {"format fixed GB width 10",
     Command::Format,
     {.userWidth = 10,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
};

bool endsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

const std::string kOneTwo = hex("A3 B1 A3 B2");    // １２
const std::string kPointFive = hex("A3 AE A3 B5"); // ．５
const std::string kOnePoint = hex("A3 B1 A3 AE");  // １．

// A GB run that the first read ends inside, right before a full-width number, which rule 7
// would take whole on its own: as part of the run it breaks between characters like the rest.
struct CutRunCase {
    const char* name;
    RunSettings settings;
    std::string fullWidth;
};

class RunCutBeforeFullWidthNumber : public ::testing::TestWithParam<CutRunCase> {};

TEST_P(RunCutBeforeFullWidthNumber, BreaksAsGbText)
{
    const CutRunCase& c = GetParam();
    // A paragraph of its own from column 0: 39 characters, then the number, the run's first
    // 78 bytes ending at the read's end. At width 80 the first half of the number fills the line.
    const std::string gb = gbChars(39);
    std::string prefix(kRead - gb.size() - 2, 'x');
    prefix += "\n\n";
    const std::string input = prefix + gb + c.fullWidth + "\n";
    ASSERT_EQ(prefix.size() + gb.size(), kRead);

    const std::string first = gb + c.fullWidth.substr(0, 2);
    const std::string second = c.fullWidth.substr(2);
    const std::string tail =
        c.settings.outputEncoding == OutputEncoding::Gb
            ? crlf("\n" + first + "\n" + second + "\n")
            : crlf("\n~{" + hzForm(first) + "~}\n~{" + hzForm(second) + "~}\n");
    for (const ReadSizes& sizes : everyReadSize()) {
        const MemoryRun run = test::convertInReads(c.settings, input, Command::Format, sizes);
        EXPECT_EQ(run.result, kRunDone);
        EXPECT_TRUE(endsWith(run.output, tail))
            << describe(sizes) << ": "
            << sameBytes(run.output.substr(run.output.size() - tail.size()), tail).message();
    }
}

INSTANTIATE_TEST_SUITE_P(ScannerReads, RunCutBeforeFullWidthNumber,
                         ::testing::Values(CutRunCase{"FixedGbOneTwo",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Gb,
                                                       .paragraphModel = ParagraphModel::Fixed},
                                                      kOneTwo},
                                           CutRunCase{"FixedHzOneTwo",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Hz,
                                                       .paragraphModel = ParagraphModel::Fixed},
                                                      kOneTwo},
                                           CutRunCase{"VariableGbOneTwo",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Gb,
                                                       .paragraphModel = ParagraphModel::Variable},
                                                      kOneTwo},
                                           CutRunCase{"VariableHzOneTwo",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Hz,
                                                       .paragraphModel = ParagraphModel::Variable},
                                                      kOneTwo},
                                           CutRunCase{"FixedGbPointFive",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Gb,
                                                       .paragraphModel = ParagraphModel::Fixed},
                                                      kPointFive},
                                           CutRunCase{"VariableHzOnePoint",
                                                      {.userWidth = 80,
                                                       .outputEncoding = OutputEncoding::Hz,
                                                       .paragraphModel = ParagraphModel::Variable},
                                                      kOnePoint}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reported case: a 65527-byte word, then 中文中文１２ across the read's end, at width 10.
TEST(ScannerReads, NarrowWidthRunAfterLongWord)
{
    const std::string input =
        "\n" + std::string(65527, 'x') + hex("D6 D0 CE C4 D6 D0 CE C4") + kOneTwo + "\n";
    const RunSettings fixed10{.userWidth = 10,
                              .outputEncoding = OutputEncoding::Gb,
                              .paragraphModel = ParagraphModel::Fixed};
    const std::string tail = hex("CE C4 A3 B1 0D 0A A3 B2 0D 0A");
    for (const ReadSizes& sizes : everyReadSize()) {
        const MemoryRun run = test::convertInReads(fixed10, input, Command::Format, sizes);
        EXPECT_TRUE(endsWith(run.output, tail)) << describe(sizes);
    }
}

// Inputs built to put each run kind across reads: the material of a run cut just before, at
// and after `length` bytes, followed by bytes another rule could take.
std::vector<std::string> runsAcrossReads(std::size_t length)
{
    const std::vector<std::string> materials = {
        gbChars(length),                // GB characters (rules 8, 10, 22)
        "~{" + hzForm(gbChars(length)), // HZ pairs in a stretch (rule 18)
        "~{" + hzForm(gbChars(10)) + "~}" + std::string(length, 'a'), // HZ text (rule 17)
        "~{" + hzForm(gbChars(10)) + gbChars(length), // GB characters in a stretch (19)
        gbChars(1) + std::string(length, ' '),        // spaces in GB input (rule 12)
    };
    const std::vector<std::string> followers = {
        kOneTwo, kPointFive,           "~}x",     "~~",         "~{",   "~\nz", " x",
        "\n",    std::string(1, '\0'), hex("B0"), hex("B0 20"), "12.5", "ab"};
    std::vector<std::string> inputs;
    for (const std::string& material : materials) {
        for (const std::size_t cut : {length - 3, length - 1, length, length + 1}) {
            for (const std::string& follower : followers)
                inputs.push_back(material.substr(0, cut) + follower + "\n");
        }
    }
    return inputs;
}

// Long tokens of every shape that goes to its rule in pieces, beside bytes that end them or
// make another rule win: words, a stop with its whitespace, whitespace between words and at line
// start, blank lines with whitespace, GB text from a full-width form, full-width numbers.
std::vector<std::string> longTokens()
{
    const std::string word(300, 'w');
    const std::string spaces(300, ' ');
    const std::string tabs(40, '\t');
    std::string blank;
    for (int i = 0; i < 60; ++i)
        blank += i % 3 == 0 ? " \t\n" : "\n";
    std::string digits;
    for (int i = 0; i < 100; ++i)
        digits += hex("A3 B1");
    std::string alternating; // leading whitespace that no run of one byte holds
    for (int i = 0; i < 150; ++i)
        alternating += i % 5 == 4 ? "\f " : "\t ";
    const std::string crlfLines = "a\r\nb \r\n\r\n"; // dropped CRs before the held token
    return {
        word + " x" + word + "~~" + word + "\n",
        "ab" + word + hex("B0 A1") + word + "\n" + word,
        "12" + std::string(200, '3') + ".5 " + word,
        "x." + spaces + "y," + tabs + spaces + "z",
        "x" + spaces + "y" + tabs + "\n" + spaces,
        spaces + "x\n" + tabs + spaces + "y" + spaces + "\n",
        "\t " + spaces + "odd\n" + spaces + "x\n\n \t" + spaces + "y\n  z",
        "x\n" + blank + "y\n" + blank + spaces + "z\n" + blank + "\t\t",
        blank + spaces,
        hex("A3 AC") + gbChars(200) + "\n" + digits + hex("A3 AE") + digits + gbChars(3),
        digits + "\n" + digits + hex("A3 AE") + digits + "\n" + hex("A3 AE") + digits + kOneTwo,
        // Full-width numbers held to their end: the end of the input, half a character, a byte
        // no GB character has, ASCII, a second period, GB text, an 0x1A; after CR LF line ends.
        "x " + digits,
        "x " + digits + hex("A3"),
        digits + hex("A3 0A") + digits + hex("A3 AE"),
        crlfLines + digits + hex("A3 AE") + digits + "12\r\n" + digits + "\r\n",
        crlfLines + digits + hex("A3 AE") + digits + hex("A3 AE") + digits + "\r\n",
        crlfLines + hex("A3 AE") + digits + hex("B0 A1") + digits + hex("A3 AE B0 A1"),
        crlfLines + digits + "\x1A" + digits + "\n",
        // CRs kept beside numbers, one of them pending at a read's end.
        "x\r" + kOneTwo + "\r\n" + kPointFive + "\r\r\n" + kOnePoint + "\r",
        // Leading whitespace held to what follows it: text, a line end (also CR LF), a bare CR
        // inside, the end of the input, an 0x1A; on the first, second and later lines.
        alternating + "x\n" + alternating + "y\n" + alternating + "z\n\n" + alternating,
        crlfLines + alternating + "\r\n" + alternating + "\r" + alternating + "x\r\ny",
        "x\r\n" + alternating + "\x1A" + alternating + "y",
        "\r\t \r" + alternating + "y\r\n \r\r\t\r\n\t\r x\r\n\r \r",
        "~{" + hzForm(gbChars(300)) + "~}" + word + "\n" + hex("B0 A1") + word,
        // Stretches under detection: one that fails, with others beginning inside it, in and
        // out of step, before a GB character or a complete stretch decides.
        "~{" + hzForm(gbChars(200)) + "~{<" + hzForm(gbChars(50)) + "~\n" + hex("B0 A1"),
        "~{" + hzForm(gbChars(200)) + "x~{" + hzForm(gbChars(50)) + "~~}" + hex("B0 A1"),
        "~{" + hzForm(gbChars(200)) + "~{" + hzForm(gbChars(50)) + "~}tail",
        "~{" + hzForm(gbChars(200)) + "!~{" + hzForm(gbChars(50)) + "~}" + hex("B0 A1"),
        "~{" + hzForm(gbChars(200)) + "~" + hex("B0 A1") + "~{<:~}",
        "~{" + hzForm(gbChars(300)) + "~}",
        "~{" + hzForm(gbChars(300)) + "~{~}" + hex("B0 A1"), // a stretch needs a pair
        "a~{" + hzForm(gbChars(300)),
    };
}

std::vector<std::string> fuzzSeeds()
{
    std::vector<std::string> seeds;
    for (const char* dir : {"format", "convert"}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(TESSELIN_FUZZ_SEEDS) / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // The fuzz targets take the run's settings from the first three bytes.
            const std::string seed = bytes.str();
            seeds.push_back(seed.size() > 3 ? seed.substr(3) : seed);
        }
    }
    return seeds;
}

// Long tokens in pieces too: with pieces of one byte, every token whose output is certain
// before its end is cut at every read, and every one whose rule only its end decides is held,
// its bytes read again by offset or copied aside.
void expectSameAtReadSizes(const std::vector<std::string>& inputs,
                           const std::vector<ReadSizes>& readSizes)
{
    for (const std::string& input : inputs) {
        for (const Job& job : kJobs) {
            const MemoryRun whole = convertBytes(job.settings, input, job.command);
            for (const ReadSizes& sizes : readSizes) {
                for (const auto& [piece, reads] :
                     {std::pair{kTokenPiece, Reads::InOrder},
                      std::pair{std::size_t{1}, Reads::InOrder},
                      std::pair{std::size_t{1}, Reads::AlsoByOffset}}) {
                    const MemoryRun run = test::convertInReads(job.settings, input, job.command,
                                                               sizes, {.tokenPiece = piece}, reads);
                    const std::string where =
                        std::string(job.name) + ", " + describe(sizes) + ", token pieces of " +
                        std::to_string(piece) +
                        (reads == Reads::InOrder ? ", read in order" : ", by offset") +
                        ", input of " + std::to_string(input.size()) + " bytes beginning " +
                        test::showHex(input.substr(0, 16));
                    ASSERT_EQ(run.result, whole.result) << where;
                    ASSERT_TRUE(sameBytes(run.output, whole.output)) << where;
                    ASSERT_TRUE(sameBytes(run.rejected, whole.rejected)) << where << ": rejected";
                    ASSERT_EQ(run.diagnostics, whole.diagnostics) << where;
                }
            }
        }
    }
}

TEST(ScannerReads, LongTokensGiveTheSameResultsInPiecesAtEveryReadSize)
{
    expectSameAtReadSizes(longTokens(), everyReadSize());
}

TEST(ScannerReads, FuzzSeedsGiveTheSameResultsAtEveryReadSize)
{
    const std::vector<std::string> seeds = fuzzSeeds();
    ASSERT_FALSE(seeds.empty()) << "no seeds under " << TESSELIN_FUZZ_SEEDS;
    expectSameAtReadSizes(seeds, everyReadSize());
}

// Short runs at every read size cut each run kind at every place (58 bytes put a full-width
// number across the edge of a line of 30 or 10 columns, where taking it alone would show);
// runs as long as the input buffer's read are cut at its end by the reads that can end there.
TEST(ScannerReads, RunsAcrossReadsGiveTheSameResultsAtEveryReadSize)
{
    expectSameAtReadSizes(runsAcrossReads(58), everyReadSize());
    expectSameAtReadSizes(runsAcrossReads(kRead), {{kRead}, {kRead - 1}, {kRead + 7, 5}});
}

} // namespace
} // namespace tesselin
