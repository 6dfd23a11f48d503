// GB input written as HZ (rules 10-13) through whole runs of the GB<->HZ command: the input
// holds a GB character, so the detection decides for GB and reads it again under GB_INPUT.
// D6 D0 and CE C4 are GB characters with the HZ forms 56 50 and 4E 44.

#include <string>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::convertCase;
using test::crlf;
using test::expectRun;
using test::gbChars;
using test::hex;
using test::hzForm;
using test::RunCase;
using test::sameBytes;

// A stretch as HZ output writes it: "~{", the pairs, "~}".
std::string stretch(const std::string& gb)
{
    return "~{" + hzForm(gb) + "~}";
}

// GB input: no row expects a diagnostic, and the run must write none.
class GbToHz : public ::testing::TestWithParam<RunCase> {};

TEST_P(GbToHz, WritesHz)
{
    expectRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GbToHz,
    ::testing::Values(
        convertCase("OneRunOneStretch", hex("D6 D0 CE C4"), hex("7E 7B 56 50 4E 44 7E 7D")),
        convertCase("LineEndClosesStretch", hex("D6 D0 0A"), hex("7E 7B 56 50 7E 7D 0A")),
        convertCase("AsciiBeforeFirstGbConverted", hex("61 62 0A 0A D6 D0"),
                    hex("61 62 0A 0A 7E 7B 56 50 7E 7D")),
        convertCase("SpaceClosesAndRunReopens", hex("D6 D0 20 CE C4"),
                    hex("7E 7B 56 50 7E 7D 20 7E 7B 4E 44 7E 7D")),
        convertCase("EachLineOwnStretch", hex("D6 D0 0A CE C4"),
                    hex("7E 7B 56 50 7E 7D 0A 7E 7B 4E 44 7E 7D")),
        convertCase("NoSpaceBetweenAsciiAndGb", hex("D6 D0 61 62 63 CE C4"),
                    hex("7E 7B 56 50 7E 7D 61 62 63 7E 7B 4E 44 7E 7D")),
        convertCase("LetterAndExclamationCutApart", hex("61 21 D6 D0"),
                    hex("61 20 21 7E 7B 56 50 7E 7D")),
        convertCase("TwoBracketsCutApart", hex("D6 D0 28 29"), hex("7E 7B 56 50 7E 7D 28 20 29")),
        convertCase("OneLetterWordBeforeComma", hex("D6 D0 49 2C 20 79 6F 75"),
                    hex("7E 7B 56 50 7E 7D 49 20 2C 20 79 6F 75")),
        convertCase("TildeDoubled", hex("D6 D0 61 7E 62"), hex("7E 7B 56 50 7E 7D 61 7E 7E 62")),
        convertCase("LiteralTildeBraceEscaped", hex("D6 D0 7E 7B 41 42"),
                    hex("7E 7B 56 50 7E 7D 7E 7E 7B 41 42")),
        convertCase("StrayByteOutsideStretch", hex("D6 D0 FF"), hex("7E 7B 56 50 7E 7D FF")),
        convertCase("ControlByteBetweenWords", hex("D6 D0 78 01 79"),
                    hex("7E 7B 56 50 7E 7D 78 20 01 20 79")),
        convertCase("LeadByteWithPrintableTrail", hex("D6 D0 A1 41"),
                    hex("7E 7B 56 50 21 41 7E 7D")),
        convertCase("LeadByteBeforeLineEnd", hex("D6 D0 A1 0A CE C4"),
                    hex("7E 7B 56 50 7E 7D A1 0A 7E 7B 4E 44 7E 7D"))),
    caseName);

const std::string kLetters100 = std::string(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    LongLines, GbToHz,
    ::testing::Values(
        convertCase("FiftyCharactersSplitAtEighty", gbChars(50),
                    stretch(gbChars(50).substr(0, 80)) + "\n" + stretch(gbChars(50).substr(80))),
        convertCase("OneColumnLeftGbStartsNextLine", std::string(79, 'a') + gbChars(1),
                    std::string(79, 'a') + "\n" + stretch(gbChars(1))),
        convertCase("OverlongWordAndSpaceThatNoLongerFits", gbChars(1) + kLetters100 + " b",
                    stretch(gbChars(1)) + "\n" + kLetters100 + "\n b"),
        convertCase("SeparatorMakesEightyOneColumns", gbChars(1) + std::string(75, 'a') + " b!",
                    stretch(gbChars(1)) + std::string(75, 'a') + " b !")),
    caseName);

// Seven words of nine letters, each with the space after it: 70 columns.
const std::string kSeventyColumns = [] {
    std::string line;
    for (int i = 0; i < 7; ++i)
        line += "abcdefghi ";
    return line;
}();

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, GbToHz,
    ::testing::Values(
        convertCase("GbOnlyAtVeryEnd", "ab cd" + gbChars(1), "ab cd" + stretch(gbChars(1))),
        convertCase("AsciiLineOfExactlyEightyColumns",
                    gbChars(1) + "\n" + kSeventyColumns + "abcdefghij\n",
                    stretch(gbChars(1)) + "\n" + kSeventyColumns + "abcdefghij\n"),
        convertCase("LastWordPastEightyMoves", gbChars(1) + "\n" + kSeventyColumns + "abcdefghijk",
                    stretch(gbChars(1)) + "\n" + kSeventyColumns + "\nabcdefghijk"),
        convertCase("FortyOneCharactersSplitAfterFortieth", "x\n" + gbChars(41),
                    "x\n" + stretch(gbChars(41).substr(0, 80)) + "\n" +
                        stretch(gbChars(41).substr(80))),
        convertCase("TwoSpacesBetweenRuns", hex("D6 D0 20 20 CE C4"),
                    hex("7E 7B 56 50 7E 7D 20 20 7E 7B 4E 44 7E 7D")),
        convertCase("TabBetweenWordsNoSeparator", gbChars(1) + "ab\tcd",
                    stretch(gbChars(1)) + "ab\tcd"),
        convertCase("VtFfCrAreWhitespaceForTheWriter", gbChars(1) + "a\vb\fc\rd",
                    stretch(gbChars(1)) + "a\vb\fc\rd"),
        convertCase("LoneLeadByteAtEnd", hex("D6 D0 B0"), hex("7E 7B 56 50 7E 7D B0")),
        convertCase("HighBytesGetSeparators", hex("D6 D0 61 80 A0 F8 62"),
                    hex("7E 7B 56 50 7E 7D 61 20 80 20 A0 20 F8 20 62")),
        convertCase("ControlByteAfterSpaceOnlyOneSeparator", hex("D6 D0 61 20 01 62"),
                    hex("7E 7B 56 50 7E 7D 61 20 01 20 62")),
        // A NUL is an empty text: it writes nothing and changes nothing, so the words around it
        // are separated as if they stood next to each other.
        convertCase("NulWritesNothing", hex("D6 D0 61 00 62 00 0A"),
                    hex("7E 7B 56 50 7E 7D 61 20 62 0A")),
        convertCase("CrLfLineEnds", hex("D6 D0 0D 0A 61 0D 0A"),
                    hex("7E 7B 56 50 7E 7D 0A 61 0A"))),
    caseName);

// GB text whose lines fit in 80 columns and whose ASCII runs are all words, to HZ and back,
// gives the original with CR LF line ends.
TEST(GbToHzRoundTrip, HzBackToGbGivesTheOriginal)
{
    const std::string gb = hex("D6 D0 CE C4") + " abc 123 " + gbChars(30) + "\n" +
                           "hello   world\n" + "\n" + "x~y~z " + gbChars(3) + "a~{b" + gbChars(2) +
                           "~}~\n" + gbChars(40) + "\n" + "tail, ok" + gbChars(1);
    const MemoryRun hz = convertBytes(RunSettings{}, gb, Command::Convert);
    ASSERT_EQ(hz.result, kRunDone);
    ASSERT_EQ(hz.diagnostics, "");
    const MemoryRun back = convertBytes(RunSettings{}, hz.output, Command::Convert);
    EXPECT_EQ(back.result, kRunDone);
    EXPECT_EQ(back.diagnostics, "");
    EXPECT_TRUE(sameBytes(back.output, crlf(gb)));
}

// The conversion writes at width 80 whatever the Format settings say.
TEST(GbToHzWidth, ConversionAfterFormatAtWidthFortyStillWrapsAtEighty)
{
    const RunSettings narrow{.userWidth = 40,
                             .outputEncoding = OutputEncoding::Gb,
                             .paragraphModel = ParagraphModel::Fixed};
    const MemoryRun formatted = convertBytes(narrow, "\n" + gbChars(21), Command::Format);
    ASSERT_TRUE(sameBytes(formatted.output, crlf("\n\n" + gbChars(21).substr(0, 40) + "\n" +
                                                 gbChars(21).substr(40) + "\n")));
    const MemoryRun converted = convertBytes(narrow, gbChars(41), Command::Convert);
    EXPECT_TRUE(sameBytes(converted.output, crlf(stretch(gbChars(41).substr(0, 80)) + "\n" +
                                                 stretch(gbChars(41).substr(80)))));
}

} // namespace
} // namespace tesselin
