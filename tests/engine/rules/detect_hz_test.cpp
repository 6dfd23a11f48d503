// Detection of GB or HZ input (rules 22-24) and HZ decoding (rules 14-21), through whole runs of
// the GB<->HZ command. Tables give the input and the output as hex bytes; each LF of an expected
// output is stored as CR LF.

#include <string>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::convertCase;
using test::expectRun;
using test::hex;
using test::RunCase;

const std::string kNoWords = "No GB or HZ words are found in the file!\n";

// Rule 21's message for one byte, the byte shown as it is.
std::string hzError(long line, std::string_view byte)
{
    return "Error in HZ file at line " + std::to_string(line) + ", near " + std::string(byte) +
           "\n";
}

class Convert : public ::testing::TestWithParam<RunCase> {};

TEST_P(Convert, GivesOutputAndDiagnostics)
{
    expectRun(GetParam());
}

// The decoding table: HZ input decoded to GB, or neither encoding found.
INSTANTIATE_TEST_SUITE_P(
    DecodingTable, Convert,
    ::testing::Values(
        convertCase("StretchBetweenAscii", hex("41 7E 7B 3C 3A 7E 7D 42 0A"),
                    hex("41 BC BA 42 0A")),
        convertCase("TildeEscapesInAsciiMode", hex("7E 7B 3C 3A 7E 7D 7E 7E 7E 7D 7E 78 0A"),
                    hex("BC BA 7E 7E 7D 7E 78 0A")),
        convertCase("LineContinuation", hex("7E 7B 3C 3A 7E 7D 61 62 7E 0A 63 64 0A"),
                    hex("BC BA 61 62 63 64 0A")),
        convertCase("LineContinuationCrLf", hex("7E 7B 3C 3A 7E 7D 61 62 7E 0D 0A 63 64 0D 0A"),
                    hex("BC BA 61 62 63 64 0A")),
        convertCase("LineEndInStretch", hex("7E 7B 3C 3A 7E 7D 0A 7E 7B 3C 3A 0A 7E 7D 0A"),
                    hex("BC BA 0A BC BA 0A"), hzError(3, "\n")),
        convertCase("GbBytesInStretchCopied", hex("7E 7B 3C 3A 7E 7D 7E 7B B0 A1 7E 7D 0A"),
                    hex("BC BA B0 A1 0A")),
        convertCase("PairEndingInTilde", hex("7E 7B 30 7E 7E 7D 0A"), hex("B0 FE 0A")),
        convertCase("OddStretchStaysInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 3C 7E 7D 0A"),
                    hex("BC BA BC FE"), hzError(1, "}") + hzError(2, "\n")),
        convertCase("RedundantOpenInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 7E 7B 3C 3A 7E 7D 0A"),
                    hex("BC BA BC BA 0A"), hzError(1, "~") + hzError(1, "{")),
        convertCase("AsciiAndGbBeforeAndAfter", hex("78 7E 7B 3C 3A 7E 7D B0 A1 0A"),
                    hex("78 BC BA B0 A1 0A")),
        convertCase("UnclosedStretchAtEnd", hex("7E 7B 3C 3A 7E 7D 7E 7B 3C 3A"),
                    hex("BC BA BC BA")),
        convertCase("NulDroppedInAsciiMode", hex("7E 7B 3C 3A 7E 7D 00 78"), hex("BC BA 78")),
        convertCase("CtrlZEndsInput", hex("7E 7B 3C 3A 7E 7D 0A 1A 7E 7B 3C 3A 0A"),
                    hex("BC BA 0A")),
        convertCase("PlainAscii", hex("68 65 6C 6C 6F 0A"), "", kNoWords),
        convertCase("UnfinishedStretchOnly", hex("7E 7B 61 62 0A"), "", kNoWords)),
    caseName);

// Detection examples that decide for GB: the whole input, read again, becomes HZ (rules 10-13).
INSTANTIATE_TEST_SUITE_P(
    DetectionDecidesGb, Convert,
    ::testing::Values(
        // B0 A1 is a GB run; the tildes and braces after it are one word, tildes doubled.
        convertCase("GbBeforeCompleteStretch", hex("B0 A1 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 30 21 7E 7D 7E 7E 7B 3C 3A 7E 7E 7D 0A")),
        convertCase("StretchWithSpaceIsUnfinished", hex("7E 7B 3C 3A 20 B0 A1 0A"),
                    hex("7E 7E 7B 3C 3A 20 7E 7B 30 21 7E 7D 0A")),
        // B0 7E is a GB character; 7B 3C 3A 7E 7D after it is a word.
        convertCase("LeadByteBeforeTilde", hex("B0 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 30 7E 7E 7D 7B 3C 3A 7E 7E 7D 0A")),
        convertCase("LeadByteBeforeLetter", hex("E9 74 20 7E 7B 3C 3A 7E 7D 0A"),
                    hex("7E 7B 69 74 7E 7D 20 7E 7E 7B 3C 3A 7E 7E 7D 0A"))),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Convert,
    ::testing::Values(
        convertCase("EmptyInput", "", "", kNoWords),
        convertCase("OnlyCtrlZBeforeGb", hex("61 1A B0 A1"), "", kNoWords),
        // The detection reads three lines before it decides; the decoder counts from line 1.
        convertCase("LineNumbersCountFromFirstLine", "a\nb\n~{<:~}\n~{<:\n~}\n",
                    hex("61 0A 62 0A BC BA 0A BC BA 0A"), hzError(5, "\n")),
        // The continuation's line end counts: the message names line 3.
        convertCase("ContinuationCountsItsLineEnd", "~{<:~}a~\n~{<:\n~}", hex("BC BA 61 BC BA"),
                    hzError(3, "\n")),
        convertCase("OddStretchAloneDecidesNothing", hex("7E 7B 3C 7E 7D 0A"), "", kNoWords),
        convertCase("NulInGbModeShowsAsNothing", hex("7E 7B 3C 3A 7E 7D 7E 7B 00 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "")),
        convertCase("TildeAtEndOfInputCopied", hex("7E 7B 3C 3A 7E 7D 7E"), hex("BC BA 7E")),
        convertCase("TildeCloseInAsciiModeCopied", hex("7E 7D 7E 7B 3C 3A 7E 7D"),
                    hex("7E 7D BC BA")),
        convertCase("GbBytesInAsciiModeCopied", hex("7E 7B 3C 3A 7E 7D 20 B0 A1 FF"),
                    hex("BC BA 20 B0 A1 FF")),
        // 0x78 cannot begin a pair: an error of rule 21, not a byte for the default rule.
        convertCase("ByteThatCannotBeginPair", hex("7E 7B 3C 3A 7E 7D 7E 7B 78 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "x")),
        convertCase("EightBitByteInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B 80 3C 3A 7E 7D"),
                    hex("BC BA BC BA"), hzError(1, "\x80")),
        convertCase("LeadByteWithoutTrailInGbMode", hex("7E 7B 3C 3A 7E 7D 7E 7B B0 20 7E 7D 61"),
                    hex("BC BA 61"), hzError(1, "\xB0") + hzError(1, " ")),
        convertCase("SpaceAndTabInGbMode",
                    hex("7E 7B 3C 3A 20 09 3C 3A 7E 7D 20 7E 7B 3C 3A 7E 7D"),
                    hex("BC BA BC BA 20 BC BA"), hzError(1, " ") + hzError(1, "\t")),
        convertCase("BareCrInAsciiModeCopied", hex("7E 7B 3C 3A 7E 7D 0D 61"), hex("BC BA 0D 61")),
        // The first decision wins, whatever follows.
        convertCase("StretchFirstThenGb", hex("7E 7B 3C 3A 7E 7D B0 A1"), hex("BC BA B0 A1")),
        convertCase("GbInsideUnfinishedStretchDecidesGb", hex("7E 7B 3C B0 A1 7E 7D"),
                    hex("7E 7E 7B 3C 7E 7B 30 21 7E 7D 7E 7E 20 7D"))),
    caseName);

} // namespace
} // namespace tesselin
