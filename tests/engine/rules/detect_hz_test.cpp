// Detection of GB or HZ input (rules 22-24) and HZ decoding (rules 14-21), through whole runs of
// the GB<->HZ command. Tables give the input and the output as hex bytes; each LF of an expected
// output is stored as CR LF.

#include <string>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::crlf;
using test::hex;
using test::sameBytes;

const std::string kNoWords = "No GB or HZ words are found in the file!\n";

// Rule 21's message for one byte, the byte shown as it is.
std::string hzError(long line, std::string_view byte)
{
    return "Error in HZ file at line " + std::to_string(line) + ", near " + std::string(byte) +
           "\n";
}

struct ConvertCase {
    const char* name;
    std::string input;
    std::string output; // with LF line ends; stored as CR LF
    std::string diagnostics;
};

std::ostream& operator<<(std::ostream& os, const ConvertCase& c)
{
    return os << c.name;
}

class Convert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Convert, GivesOutputAndDiagnostics)
{
    const ConvertCase& c = GetParam();
    const MemoryRun run = convertBytes(RunSettings{}, c.input, kConvertCommand);
    EXPECT_EQ(run.result, kRunDone);
    EXPECT_TRUE(sameBytes(run.output, crlf(c.output)));
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_EQ(run.rejected, "");
}

std::string caseName(const ::testing::TestParamInfo<ConvertCase>& info)
{
    return info.param.name;
}

// The decoding table: HZ input decoded to GB, or neither encoding found.
INSTANTIATE_TEST_SUITE_P(
    DecodingTable, Convert,
    ::testing::Values(
        ConvertCase{"StretchBetweenAscii", hex("41 7E 7B 3C 3A 7E 7D 42 0A"), hex("41 BC BA 42 0A"),
                    ""},
        ConvertCase{"TildeEscapesInAsciiMode", hex("7E 7B 3C 3A 7E 7D 7E 7E 7E 7D 7E 78 0A"),
                    hex("BC BA 7E 7E 7D 7E 78 0A"), ""},
        ConvertCase{"LineContinuation", hex("7E 7B 3C 3A 7E 7D 61 62 7E 0A 63 64 0A"),
                    hex("BC BA 61 62 63 64 0A"), ""},
        ConvertCase{"LineContinuationCrLf", hex("7E 7B 3C 3A 7E 7D 61 62 7E 0D 0A 63 64 0D 0A"),
                    hex("BC BA 61 62 63 64 0A"), ""},
        ConvertCase{"LineEndInStretch", hex("7E 7B 3C 3A 7E 7D 0A 7E 7B 3C 3A 0A 7E 7D 0A"),
                    hex("BC BA 0A BC BA 0A"), hzError(3, "\n")},
        ConvertCase{"GbBytesInStretchCopied", hex("7E 7B 3C 3A 7E 7D 7E 7B B0 A1 7E 7D 0A"),
                    hex("BC BA B0 A1 0A"), ""},
        ConvertCase{"PairEndingInTilde", hex("7E 7B 30 7E 7E 7D 0A"), hex("B0 FE 0A"), ""},
        ConvertCase{"OddStretchStaysInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 3C 7E 7D 0A"),
                    hex("BC BA BC FE"), hzError(1, "}") + hzError(2, "\n")},
        ConvertCase{"RedundantOpenInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 7E 7B 3C 3A 7E 7D 0A"),
                    hex("BC BA BC BA 0A"), hzError(1, "~") + hzError(1, "{")},
        ConvertCase{"AsciiAndGbBeforeAndAfter", hex("78 7E 7B 3C 3A 7E 7D B0 A1 0A"),
                    hex("78 BC BA B0 A1 0A"), ""},
        ConvertCase{"UnclosedStretchAtEnd", hex("7E 7B 3C 3A 7E 7D 7E 7B 3C 3A"),
                    hex("BC BA BC BA"), ""},
        ConvertCase{"NulDroppedInAsciiMode", hex("7E 7B 3C 3A 7E 7D 00 78"), hex("BC BA 78"), ""},
        ConvertCase{"CtrlZEndsInput", hex("7E 7B 3C 3A 7E 7D 0A 1A 7E 7B 3C 3A 0A"),
                    hex("BC BA 0A"), ""},
        ConvertCase{"PlainAscii", hex("68 65 6C 6C 6F 0A"), "", kNoWords},
        ConvertCase{"UnfinishedStretchOnly", hex("7E 7B 61 62 0A"), "", kNoWords}),
    caseName);

// Detection examples that decide for GB: the whole input, read again, becomes HZ (rules 10-13).
INSTANTIATE_TEST_SUITE_P(
    DetectionDecidesGb, Convert,
    ::testing::Values(
        // B0 A1 is a GB run; the tildes and braces after it are one word, tildes doubled.
        ConvertCase{"GbBeforeCompleteStretch", hex("B0 A1 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 30 21 7E 7D 7E 7E 7B 3C 3A 7E 7E 7D 0A"), ""},
        ConvertCase{"StretchWithSpaceIsUnfinished", hex("7E 7B 3C 3A 20 B0 A1 0A"),
                    hex("7E 7E 7B 3C 3A 20 7E 7B 30 21 7E 7D 0A"), ""},
        // B0 7E is a GB character; 7B 3C 3A 7E 7D after it is a word.
        ConvertCase{"LeadByteBeforeTilde", hex("B0 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 30 7E 7E 7D 7B 3C 3A 7E 7E 7D 0A"), ""},
        ConvertCase{"LeadByteBeforeLetter", hex("E9 74 20 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 69 74 7E 7D 20 7E 7E 7B 3C 3A 7E 7E 7D 0A"), ""}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Convert,
    ::testing::Values(
        ConvertCase{"EmptyInput", "", "", kNoWords},
        ConvertCase{"OnlyCtrlZBeforeGb", hex("61 1A B0 A1"), "", kNoWords},
        // The detection reads three lines before it decides; the decoder counts from line 1.
        ConvertCase{"LineNumbersCountFromFirstLine", "a\nb\n~{<:~}\n~{<:\n~}\n",
                    hex("61 0A 62 0A BC BA 0A BC BA 0A"), hzError(5, "\n")},
        // The continuation's line end counts: the message names line 3.
        ConvertCase{"ContinuationCountsItsLineEnd", "~{<:~}a~\n~{<:\n~}", hex("BC BA 61 BC BA"),
                    hzError(3, "\n")},
        ConvertCase{"OddStretchAloneDecidesNothing", hex("7E 7B 3C 7E 7D 0A"), "", kNoWords},
        ConvertCase{"NulInGbModeShowsAsNothing", hex("7E 7B 3C 3A 7E 7D 7E 7B 00 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "")},
        ConvertCase{"TildeAtEndOfInputCopied", hex("7E 7B 3C 3A 7E 7D 7E"), hex("BC BA 7E"), ""},
        ConvertCase{"TildeCloseInAsciiModeCopied", hex("7E 7D 7E 7B 3C 3A 7E 7D"),
                    hex("7E 7D BC BA"), ""},
        ConvertCase{"GbBytesInAsciiModeCopied", hex("7E 7B 3C 3A 7E 7D 20 B0 A1 FF"),
                    hex("BC BA 20 B0 A1 FF"), ""},
        // 0x78 cannot begin a pair: an error of rule 21, not a byte for the default rule.
        ConvertCase{"ByteThatCannotBeginPair", hex("7E 7B 3C 3A 7E 7D 7E 7B 78 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "x")},
        ConvertCase{"EightBitByteInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 80 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "\x80")},
        ConvertCase{"LeadByteWithoutTrailInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B B0 20 7E 7D 61"),
                    hex("BC BA 61"), hzError(1, "\xB0") + hzError(1, " ")},
        ConvertCase{"SpaceAndTabInGbMode",
                    hex("7E 7B 3C 3A 20 09 3C 3A 7E 7D 20 7E 7B 3C 3A 7E 7D"),
                    hex("BC BA BC BA 20 BC BA"), hzError(1, " ") + hzError(1, "\t")},
        ConvertCase{"BareCrInAsciiModeCopied", hex("7E 7B 3C 3A 7E 7D 0D 61"), hex("BC BA 0D 61"),
                    ""},
        // The first decision wins, whatever follows.
        ConvertCase{"StretchFirstThenGb", hex("7E 7B 3C 3A 7E 7D B0 A1"), hex("BC BA B0 A1"), ""},
        ConvertCase{"GbInsideUnfinishedStretchDecidesGb", hex("7E 7B 3C B0 A1 7E 7D"),
                    hex("7E 7E 7B 3C 7E 7B 30 21 7E 7D 7E 7E 20 7D"), ""}),
    caseName);

} // namespace
} // namespace tesselin
