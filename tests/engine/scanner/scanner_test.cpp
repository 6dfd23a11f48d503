// The scanner's matching discipline seen through whole runs: longest match first, the fallback
// of a failed longer match, NUL as an ordinary byte, the end of the input inside a longer match,
// tokens across the input buffer's 64 KiB reads and past its first 256 KiB, line numbers past
// 16 bits, 0x1A and CR LF on both reads of the input.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::convertCase;
using test::crlf;
using test::expectRun;
using test::formatCase;
using test::gbChars;
using test::hex;
using test::hzForm;
using test::RunCase;
using test::sameBytes;

constexpr std::size_t kPiece = std::size_t{64} * 1024; // what one read of the input asks for

const std::string kNoWords = "No GB or HZ words are found in the file!\n";

std::string hzError(long line, std::string_view byte)
{
    return "Error in HZ file at line " + std::to_string(line) + ", near " + std::string(byte) +
           "\n";
}

// GB text laid out from column 0 at width 80: 80 bytes to a line.
std::string linesOf80(const std::string& gb, const std::string& open = "",
                      const std::string& close = "")
{
    std::string out;
    for (std::size_t at = 0; at < gb.size(); at += 80) {
        if (at > 0) out += "\n";
        out.append(open).append(gb, at, 80).append(close);
    }
    return out;
}

std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// The fixed model at width 80, with GB output: every Format row's settings.
const RunSettings kFixed80{
    .userWidth = 80, .outputEncoding = OutputEncoding::Gb, .paragraphModel = ParagraphModel::Fixed};

class Matching : public ::testing::TestWithParam<RunCase> {};

TEST_P(Matching, GivesTokensTheirRules)
{
    expectRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Discipline, Matching,
    ::testing::Values(
        // Rule 23's stretch is longer than rule 24's one byte; rule 14's "~{" than rule 17's "~".
        RunCase{"LongestMatchBeatsRuleOrder", Command::Convert, kFixed80, hex("7E 7B 3C 3A 7E 7D"),
                hex("BC BA")},
        // 7E 7B 61 62 20: the stretch fails at the space, the tilde alone is rule 24's token.
        RunCase{"FailedStretchFallsBack", Command::Convert, kFixed80, hex("7E 7B 61 62 20"), "", "",
                kNoWords},
        RunCase{"FallbackThenGbDecides", Command::Convert, kFixed80, hex("7E 7B 61 62 20 B0 A1"),
                hex("7E 7E 7B 61 62 20 7E 7B 30 21 7E 7D")},
        // Matching goes on at the brace: the stretch that begins at the next tilde decides.
        RunCase{"FallbackResumesAfterFirstByte", Command::Convert, kFixed80,
                hex("7E 7B 7E 7B 3C 3A 7E 7D"), hex("BC BA"), "",
                hzError(1, "~") + hzError(1, "{")},
        // Rule 5 at line start, rule 6 between words.
        RunCase{"LineStartRules", Command::Format, kFixed80, "  ab  cd\n  ef", "\n  ab cd\n  ef\n"},
        RunCase{"NulBetweenWords", Command::Format, kFixed80, hex("61 00 62 0A"),
                hex("61 20 62 0A"), hex("00")},
        RunCase{"NulEndsLongerWord", Command::Format, kFixed80, hex("61 62 63 00 64 65 66"),
                hex("61 62 63 20 64 65 66 0A"), hex("00")},
        RunCase{"NulEndsGbText", Command::Format, kFixed80, hex("D6 D0 00 CE C4"),
                hex("D6 D0 CE C4 0A"), hex("00")},
        RunCase{"NulBeforeGbUnderDetection", Command::Convert, kFixed80, hex("00 B0 A1"),
                hex("7E 7B 30 21 7E 7D")},
        RunCase{"LoneAtSignBetweenGbRejected", Command::Format, kFixed80, hex("D6 D0 40 CE C4"),
                hex("D6 D0 CE C4 0A"), hex("40")},
        // The input ends while a longer match was still possible: no byte is lost.
        RunCase{"EndInsideStretchDuringDetection", Command::Convert, kFixed80,
                hex("61 62 7E 7B 3C 3A"), "", "", kNoWords},
        RunCase{"EndInsideStretchThenGb", Command::Convert, kFixed80, hex("7E 7B 3C 3A B0 A1"),
                hex("7E 7E 7B 3C 3A 7E 7B 30 21 7E 7D")},
        RunCase{"EndInsidePairInGbMode", Command::Convert, kFixed80,
                hex("7E 7B 3C 3A 7E 7D 7E 7B 3C"), hex("BC BA"), "", hzError(1, "<")},
        RunCase{"EndAfterLeadByteInFormat", Command::Format, kFixed80, hex("D6 D0 B0"),
                hex("D6 D0 0A"), hex("B0")},
        RunCase{"CrLfEqualsLfInFormat", Command::Format, kFixed80, "ab\r\n\r\ncd\r\n",
                "ab\n\ncd\n"},
        RunCase{"LoneCrStays", Command::Convert, kFixed80, hex("B0 A1 0D 61 0D"),
                hex("7E 7B 30 21 7E 7D 0D 61 0D")}),
    caseName);

// Runs checked case by case (the inputs are large: they are made only when the test runs).
void expectRuns(const std::vector<RunCase>& cases)
{
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectRun(c);
    }
}

// Tokens across the end of the first 64 KiB read.
TEST(ScannerRefill, TokensAcrossReadsStayWhole)
{
    const std::string first(60000, 'a');
    const std::string second(10000, 'b');
    const std::string gb = gbChars(40000);
    const std::string head = "~{<:~}";
    std::string hzText(kPiece - head.size() - 1, 'x');
    hzText += "\n" + std::string(100, 'y') + "\n" + std::string(kPiece, 'z');
    expectRuns({
        // A word is one token: split, it would get a line break.
        RunCase{"word across reads", Command::Format, kFixed80, first + " " + second + " c",
                "\n" + first + "\n" + second + "\nc\n"},
        // From an odd offset the first read ends between the two bytes of a character.
        RunCase{"GB character split by the read", Command::Format, kFixed80, "\n" + gb,
                "\n\n" + linesOf80(gb) + "\n"},
        // HZ pairs from an odd offset, during the detection's stretch and again while decoding.
        convertCase("HZ pairs across reads", "a~{" + hzForm(gb) + "~}b", "a" + gb + "b"),
        // Converted, the run taken from the buffered bytes stops where the read ends, between
        // the two bytes of a character, and the next token starts there.
        convertCase("GB run split by the read", "\n" + gb,
                    "\n" + linesOf80(hzForm(gb), "~{", "~}")),
        // HZ text in ASCII mode is taken up to a line end or the end of the read; the lines
        // across the read's end, one of them ending on its last byte, come out whole.
        convertCase("HZ text across reads", head + hzText, hex("BC BA") + hzText),
    });
}

// Tokens far longer than a read. A line of Chinese text of 1 MiB: under FORMAT, GB_INPUT and
// HZ_GB the run is taken a buffer's worth at a time, and under DETECT its first character
// decides; a complete HZ stretch of that size is one token under DETECT, for which the input
// buffer grows. Every run ends normally with the text whole.
TEST(ScannerLongToken, LongTokensComeOutWhole)
{
    const std::string gb = gbChars(std::size_t{512} * 1024);
    const std::string number = repeat(hex("A3 B1"), std::size_t{512} * 1024);
    const std::string pairs = repeat("<:", 300000);
    expectRuns({
        formatCase("mebibyte of GB formats", RunSettings{}, gb + "\n", linesOf80(gb) + "\n"),
        convertCase("mebibyte of GB converts to HZ", gb + "\n",
                    linesOf80(hzForm(gb), "~{", "~}") + "\n"),
        convertCase("mebibyte stretch decodes", "~{" + hzForm(gb) + "~}\n", gb + "\n"),
        // A full-width number is unbreakable and starts at the indentation: one line.
        formatCase("mebibyte full-width number on one line", RunSettings{}, number + "\n",
                   number + "\n"),
        // GB bytes in 8-bit form inside a stretch are copied as one token.
        convertCase("mebibyte of GB bytes in a stretch copied", "~{<:~}~{" + gb + "~}",
                    hex("BC BA") + gb),
        // The detection reads 600 KB of an unfinished stretch before it fails at the space,
        // falls back to the first tilde and goes on byte by byte, past the grown buffer, to the
        // GB character. Converted: one word of 600002 bytes, longer than the line, after a line
        // break; the space no longer fits and goes to the next line.
        convertCase("long failed stretch falls back across growth",
                    "~{" + pairs + " " + hex("B0 A1"), "\n~~{" + pairs + "\n ~{0!~}"),
        // 100000 blank lines are one token of the blank-line rule.
        formatCase("blank-line run across reads", RunSettings{}, std::string(100000, '\n') + "a",
                   std::string(100001, '\n') + "a\n"),
    });
}

// The detection reads past several refills before it decides; the restart reads from byte 0.
// Converted, the long word stands on a line of its own, and the GB character after it, with no
// room on that line, starts the next.
TEST(ScannerRestart, DecisionAfterManyReadsRestartsAtFirstByte)
{
    const std::string ascii(200000, 'a');
    const MemoryRun gb = convertBytes(RunSettings{}, ascii + hex("B0 A1"), Command::Convert);
    EXPECT_TRUE(sameBytes(gb.output, crlf("\n" + ascii + "\n~{0!~}")));
    const MemoryRun hz = convertBytes(RunSettings{}, ascii + "~{<:~}", Command::Convert);
    EXPECT_TRUE(sameBytes(hz.output, ascii + hex("BC BA")));
}

TEST(ScannerLineNumber, CountsPastSixteenBits)
{
    const std::string lines = repeat("a\n", 70000);
    const MemoryRun run =
        convertBytes(RunSettings{}, "~{<:~}\n" + lines + "~{<:\n~}", Command::Convert);
    EXPECT_TRUE(sameBytes(run.output, crlf(hex("BC BA 0A") + lines + hex("BC BA"))));
    // Line 70002 holds the stretch; the message for its line end names the line after it.
    EXPECT_EQ(run.diagnostics, hzError(70003, "\n"));
}

// 0x1A ends the input on the second read too, also when it lies beyond the first read.
TEST(ScannerCtrlZ, EndsInputOnReread)
{
    const std::string lines = repeat("ab\n", 40000);
    const MemoryRun gb = convertBytes(
        RunSettings{}, hex("B0 A1 0A") + lines + "\x1A" + "zz" + hex("B0 A1"), Command::Convert);
    EXPECT_TRUE(sameBytes(gb.output, crlf("~{0!~}\n" + lines)));
    const MemoryRun hz =
        convertBytes(RunSettings{}, "~{<:~}\n" + lines + "\x1A~{\n", Command::Convert);
    EXPECT_TRUE(sameBytes(hz.output, crlf(hex("BC BA 0A") + lines)));
    EXPECT_EQ(hz.diagnostics, "");
}

// CR LF split between two reads is still one line end; a CR at a read's end before another
// byte stays.
TEST(ScannerLineEnds, CrLfAcrossReadsEqualsLf)
{
    const std::string word(kPiece - 3, 'a'); // after B0 A1 the CR is the read's last byte
    const MemoryRun split =
        convertBytes(RunSettings{}, hex("B0 A1") + word + "\r\nb", Command::Convert);
    EXPECT_TRUE(sameBytes(split.output, crlf("~{0!~}\n" + word + "\nb")));
    const MemoryRun lone =
        convertBytes(RunSettings{}, hex("B0 A1") + word + "\rb", Command::Convert);
    EXPECT_TRUE(sameBytes(lone.output, crlf("~{0!~}\n" + word + "\n\rb")));
}

} // namespace
} // namespace tesselin
