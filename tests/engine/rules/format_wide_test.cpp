// Format over GB18030 characters (GbCharacters::Gb18030): every character outside ASCII is GB
// text, of two bytes or four, two columns each, breakable between any two; one that combines
// with the character before it counts no column and never begins a line. The cases are written
// in UTF-8 and run as the GB18030 bytes the character-set layer hands on.

#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/joining.h"
#include "engine/charsets/utf8.h"
#include "engine/conversion.h"
#include "engine/scanner/wide_run.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::expectRun;
using test::formatCase;
using test::RunCase;
using test::sameBytes;

// UTF-8 text as GB18030 bytes, and back.
std::string gb(std::string_view utf8)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t left = utf8.size(); left > 0;) {
        const charsets::Decoded d = charsets::decodeUtf8(p, left);
        EXPECT_EQ(d.kind, charsets::Decoding::Character);
        unsigned char code[4];
        const std::size_t n = charsets::encodeGb18030(d.codePoint, code);
        out.append(reinterpret_cast<const char*>(code), n);
        p += d.length;
        left -= d.length;
    }
    return out;
}

RunSettings wide(int width, ParagraphModel model = ParagraphModel::Fixed,
                 OutputEncoding encoding = OutputEncoding::Gb)
{
    RunSettings s;
    s.userWidth = width;
    s.paragraphModel = model;
    s.outputEncoding = encoding;
    s.characters = GbCharacters::Gb18030;
    return s;
}

// 🏽 (U+1F3FD) and the acute accent U+0301 combine; U+200D joins what follows it.
const RunCase kCases[] = {
    // Traditional characters outside GB2312 (們 臺 灣 in GBK's two-byte part) break like
    // GB2312's: five to a line of ten columns.
    formatCase("TraditionalBreaksEveryFiveCharacters", wide(10), gb("我們的臺灣電腦很好用"),
               gb("我們的臺灣\n電腦很好用\n")),
    // Four-byte characters (CJK extension B, an emoji) count two columns as well.
    formatCase("FourByteCharactersCountTwoColumns", wide(6), gb("𠀀𠀁😀中𠀂文"),
               gb("𠀀𠀁😀\n中𠀂文\n")),
    // "——" and "·" are GB2312's own A1AA and A1A4 in GB18030: plain GB text.
    formatCase("DashesAndMiddleDotAreGbText", wide(8), gb("甲——乙·丙丁"), gb("甲——乙\n·丙丁\n")),
    // A combining mark stays on the line of its character, past the width, and adds no
    // column: é followed by U+0301 is two columns, so four fit in eight.
    formatCase("CombiningMarkCountsNoColumn", wide(8), gb("é\u0301é\u0301é\u0301é\u0301é\u0301"),
               gb("é\u0301é\u0301é\u0301é\u0301\né\u0301\n")),
    formatCase("CombiningMarkNeverBeginsALine", wide(4), gb("中文\u0301字"),
               gb("中文\u0301\n字\n")),
    formatCase("SkinToneStaysWithItsHand", wide(4), gb("中👍🏽字"), gb("中👍🏽\n字\n")),
    // U+200D and the character after it count no column: a family of four emoji is one.
    formatCase("JoinerAndTheCharacterAfterItCountNoColumn", wide(4),
               gb("中👨\u200D👩\u200D👧字文"), gb("中👨\u200D👩\u200D👧\n字文\n")),
    // Cut by any read, the character after the joiner still combines: here the last one.
    formatCase("JoinerBeforeTheLastCharacter", wide(2), gb("!\u200D字"), gb("！\u200D字\n")),
    // Other tokens between the joiner and GB text: the GB text counts its columns.
    formatCase("JoinerBeforeOtherTokens", wide(8), gb("中\u200D abc 中3文"),
               gb("中\u200D abc \n中3文\n")),
    // The joiner across a line end of the input: the line end is a token between them.
    formatCase("JoinerEndsAtAnotherToken", wide(4), gb("中\u200D ab字文"),
               gb("中\u200D \nab字\n文\n")),
    // ASCII words and full-width numbers keep their rules between GB18030 characters.
    formatCase("WordsAndFullWidthNumbersBetweenThem", wide(10), gb("們abc臺１２灣"),
               gb("們abc臺１\n２灣\n")),
    // A full-width number is rule 7's only where the GB text ends after it.
    formatCase("FullWidthDigitsBeforeAFourByteCharacterAreGbText", wide(2), gb("１２𠀀"),
               gb("１\n２\n𠀀\n")),
    // The variable model measures the first line in columns: its second line is as wide.
    formatCase("VariableModelMeasuresColumns", wide(80, ParagraphModel::Variable),
               gb("𠀀𠀁😀\n𠀂𠀃𠀄𠀅\n"), gb("𠀀𠀁😀\n𠀂𠀃𠀄\n𠀅\n")),
    // HZ holds only GB2312: under HZ output the others are rejected, the rest written.
    formatCase("HzOutputRejectsWhatGb2312Lacks",
               wide(80, ParagraphModel::Fixed, OutputEncoding::Hz), gb("中們文"),
               "~{VPND~}\n", gb("們")),
};

class FormatWide : public ::testing::TestWithParam<RunCase> {};

TEST_P(FormatWide, WritesTheCase)
{
    expectRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatWide, ::testing::ValuesIn(kCases), caseName);

// Long runs: a line of many thousand characters, mixed two- and four-byte ones with joiners,
// comes out the same in every read size and token piece (expectRun), each line full.
TEST(FormatWideRuns, LongMixedRunFillsEveryLine)
{
    std::string text;
    std::string expected;
    std::string line;
    int columns = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string_view c = i % 3 == 0 ? "𠀀" : i % 3 == 1 ? "們" : "中";
        const std::string_view mark = i % 7 == 0 ? "\u0301" : "";
        if (columns == 40) {
            expected += line + "\n";
            line.clear();
            columns = 0;
        }
        line += std::string(c) + std::string(mark);
        text += std::string(c) + std::string(mark);
        columns += 2;
    }
    expected += line + "\n";
    expectRun(formatCase("long", wide(40), gb(text), gb(expected)));
}

// Generated GB18030 text, every kind of character and token mixed, through the fast path and
// through the automaton alone: the fast path's GB2312 searches must stop before each character
// they do not know (four-byte ones with a GB2312 lead byte among them), and a full-width number
// that a GB18030 character continues is GB text.
TEST(FormatWideRuns, GeneratedTextAsTheAutomatonAlone)
{
    const std::string_view pieces[] = {
        "中", "文", "們", "臺", "𠀀", "😀", "\U000E0100", "\U000F0000", "\u0301", "\u200D", "🏽",
        "１", "２", "．", "，", "ab", "12", "3", "abc", " ", "  ", "\n", "\n\n", "\t", ",", "——",
        "·", "é",
    };
    std::mt19937 random(2027);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int i = 0; i < 400; ++i) text += pieces[random() % std::size(pieces)];
        const std::string bytes = gb(text);
        for (const ParagraphModel model : {ParagraphModel::Fixed, ParagraphModel::Variable}) {
            for (const int width : {2, 9, 40}) {
                const RunSettings settings = wide(width, model);
                const MemoryRun fast = convertBytes(settings, bytes, Command::Format);
                const MemoryRun automaton = test::byAutomaton(settings, bytes, Command::Format);
                ASSERT_TRUE(sameBytes(fast.output, automaton.output))
                    << "round " << round << ", width " << width << test::describeFormat(settings);
                ASSERT_EQ(fast.rejected, automaton.rejected);
                EXPECT_TRUE(fast.rejected.empty());
            }
        }
    }
}

// Format's fast path never takes U+200D, which its action must see: the bytes of the joiner
// hold a GB2312 lead byte before a digit, where the scanner ends the fast path's bytes.
TEST(FormatWideRuns, TheJoinerEndsTheFastPathsBytes)
{
    unsigned char joiner[4];
    ASSERT_EQ(charsets::encodeGb18030(0x200D, joiner), 4U);
    EXPECT_LT(firstGbLeadBeforeDigit(joiner, joiner + 4), joiner + 4);
}

// GB2312 text has the same result whatever its characters are taken as.
TEST(FormatWideRuns, Gb2312TextAsGb18030IsUnchanged)
{
    const std::string text = gb("中文段落，格式：第二行ab 12.5 决定缩进！\n\n  三四五六七八九十英注页\n"
                                "１２．５（中）\n\t行\n");
    for (const ParagraphModel model : {ParagraphModel::Fixed, ParagraphModel::Variable}) {
        for (const OutputEncoding encoding : {OutputEncoding::Gb, OutputEncoding::Hz}) {
            for (const int width : {0, 1, 2, 7, 12, 80}) {
                RunSettings narrow = wide(width, model, encoding);
                const MemoryRun asWide = convertBytes(narrow, text, Command::Format);
                narrow.characters = GbCharacters::Gb2312;
                const MemoryRun asGb2312 = convertBytes(narrow, text, Command::Format);
                EXPECT_EQ(asWide.output, asGb2312.output)
                    << "width " << width << test::describeFormat(narrow);
                EXPECT_EQ(asWide.rejected, asGb2312.rejected);
            }
        }
    }
}

// The rules take only four-byte characters to combine: no two-byte GB18030 character does.
TEST(FormatWideRuns, NoTwoByteCharacterCombines)
{
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                           static_cast<unsigned char>(trail)};
            const charsets::Decoded d = charsets::decodeGb18030(pair, 2);
            if (d.kind != charsets::Decoding::Character || d.length != 2) continue;
            EXPECT_EQ(charsets::joiningOf(d.codePoint), charsets::Joining::Alone)
                << std::hex << lead << " " << trail;
        }
    }
}

} // namespace
} // namespace tesselin
