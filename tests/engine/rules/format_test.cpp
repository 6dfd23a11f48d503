// The paragraph formatter (rules 1-9) through whole Format runs: input bytes and settings, the
// output (each LF stored as CR LF) and the bytes that no rule takes.

#include <string>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::expectRun;
using test::formatCase;
using test::hex;
using test::RunCase;

// GB2312 characters of the tables, two bytes each.
const std::string kZhong = hex("D6 D0");    // 中
// In the HZ rows a character keeps only the low seven bits of its two bytes, so CE C4 is expected
// as 4E 44 and kZhong's D6 D0 as 56 50. The rows with hex output spell these bytes out, so a
// change to a constant must be carried into them by hand.
const std::string kWen = hex("CE C4");      // 文
const std::string kDuan = hex("B6 CE");     // 段
const std::string kLuo = hex("C2 E4");      // 落
const std::string kGe = hex("B8 F1");       // 格
const std::string kShi = hex("CA BD");      // 式
const std::string kDi = hex("B5 DA");       // 第
// The trail byte FE becomes 7E in HZ, the same byte as the tilde that starts the closing mark. In
// VariableHz the stretch 35 5A 36 7E 7E 7D therefore reads as 第, then 二 (36 7E), then the mark 7E
// 7D. Inside a stretch such a 7E is half of a pair and is not doubled, unlike the tilde of an
// ASCII word.
const std::string kEr = hex("B6 FE");       // 二
const std::string kHang = hex("D0 D0");     // 行
const std::string kJue = hex("BE F6");      // 决
const std::string kDing = hex("B6 A8");     // 定
const std::string kSuo = hex("CB F5");      // 缩
const std::string kJin = hex("BD F8");      // 进
const std::string kHe = hex("BA CD");       // 和
// Its HZ form is 48 7D, and 7D is also the second byte of the closing mark. VariableHz has it in
// the middle of a stretch, where it must not end the stretch.
const std::string kSan = hex("C8 FD");      // 三
// Not the character that an ASCII period turns into; that is kFwPeriod. This one may begin a line:
// at width 12 the FixedGbWidth12 row fills a line with six characters and leaves it alone on the
// next.
const std::string kJuHao = hex("A1 A3");    // 。
// The Chinese numerals from here to kShiTen are ordinary GB text and can be parted between any
// two, unlike the full-width digits below. FixedFirstParagraphAtUserWidth shows it: at width 4,
// 一二三四五六 comes out as three lines of two. Six of them also make a handy first line of 12 columns
// for the variable model.
const std::string kYi = hex("D2 BB");       // 一
const std::string kSi = hex("CB C4");       // 四
const std::string kWu = hex("CE E5");       // 五
const std::string kLiu = hex("C1 F9");      // 六
const std::string kQi = hex("C6 DF");       // 七
const std::string kBa = hex("B0 CB");       // 八
const std::string kJiu = hex("BE C5");      // 九
const std::string kShiTen = hex("CA AE");   // 十
const std::string kYing = hex("D3 A2");     // 英
const std::string kZhu = hex("D7 A2");      // 注
const std::string kYe = hex("D2 B3");       // 页
// Full-width digits stay together as a number when white space sets them off from the GB text
// before them, but inside GB text they break like any other characters. At width 6, 中文 takes 4
// columns and １２ another 4, so after a space the number moves down whole. In 第１２３页, 第１２ fills the
// 6 columns and ３ starts the next line.
const std::string kFw1 = hex("A3 B1");      // １
const std::string kFw2 = hex("A3 B2");      // ２
const std::string kFw3 = hex("A3 B3");      // ３
const std::string kFw5 = hex("A3 B5");      // ５
// One of these may belong to a full-width number, and it counts two columns like a digit. With
// two, as in １．２． after 中文 at width 6, the digits lose their hold on each other: １ fills the first
// line up to 6 columns and ．２． follows on the next.
const std::string kFwPeriod = hex("A3 AE"); // ．
// Expected where the input has an ASCII comma after GB text or before white space, and the white
// space after it is swallowed: a, b becomes a，b. A comma inside a word or number stays ASCII, as
// in a,b and 1,000. The full-width form counts two columns, which matters when it stands on a
// measured first line.
const std::string kFwComma = hex("A3 AC");  // ，
// ASCII brackets around GB text become this pair, while (a) around a letter is kept as it is. In
// the StrayPunctuation rows the space between the period and the bracket disappears, because the
// converted period swallows it.
const std::string kFwLeft = hex("A3 A8");   // （
const std::string kFwRight = hex("A3 A9");  // ）
const std::string kFwBang = hex("A3 A1");   // ！

// Four bytes and four columns, the short first line of many rows: in the variable model it sets a
// width of 4. It must stay below kZhong and kWen, since the strings of a file are initialised in
// the order of their definitions.
const std::string kZhongWen = kZhong + kWen;

// In the variable model the width given here holds only for a paragraph's first line; the lines
// after it take the measure of that whole first input line.
// VariableLongFirstLineWrapsThenSetsWidth passes 4 for a first line of four characters: 中文 fills 4
// columns and 一二 wraps, but the measure is 8, so 三四 still fits behind 一二 and 五 begins the next
// line.
RunSettings variableGb(int width = 80)
{
    // The initialisers must follow the order in which RunSettings declares its fields, or the code
    // does not compile. Fields not named here, such as characters, keep their defaults.
    return RunSettings{.userWidth = width,
                       .outputEncoding = OutputEncoding::Gb,
                       .paragraphModel = ParagraphModel::Variable};
}
// The marks 7E 7B and 7E 7D count no columns, so the VariableHz row breaks its lines at the same
// characters as VariableGb. Each output line with GB text closes its own stretch before the line
// end.
RunSettings variableHz(int width = 80)
{
    return RunSettings{.userWidth = width,
                       .outputEncoding = OutputEncoding::Hz,
                       .paragraphModel = ParagraphModel::Variable};
}
// In the fixed model every paragraph is set to this width, unindented input lines are joined, and
// an indented line starts a new paragraph, even as the first line of the input, where a line end
// comes out before it. A blank line spares the next indented line that break if text without an
// indent came first: 五六 after a blank line is joined with the indented 七八, and only the indented 九
// after that breaks.
RunSettings fixedGb(int width)
{
    return RunSettings{.userWidth = width,
                       .outputEncoding = OutputEncoding::Gb,
                       .paragraphModel = ParagraphModel::Fixed};
}
// At width 0 the UserWidthZeroHz row puts 中 and 文 on lines of their own, each as a complete
// stretch, 7E 7B 56 50 7E 7D and 7E 7B 4E 44 7E 7D. A trail byte that is already printable stays
// the same: B0 41 becomes 30 41.
RunSettings fixedHz(int width)
{
    return RunSettings{.userWidth = width,
                       .outputEncoding = OutputEncoding::Hz,
                       .paragraphModel = ParagraphModel::Fixed};
}

// The fixture holds no state, so rows cannot affect each other through it and their order does not
// matter. Both tables below feed this one class.
class Format : public ::testing::TestWithParam<RunCase> {};

// Runs once for each row of both tables, so a new case needs a new row and no code. GoogleTest
// wants the row names unique within a table and made of letters, digits and underscores.
TEST_P(Format, ReflowsInput)
{
    expectRun(GetParam());
}

// Six input lines: two paragraphs, the first three lines long, the second two.
const std::string kExampleInput = "    " + kZhong + kWen + kDuan + kLuo + kGe + kShi + "\n" + "  " +
                                  kDi + kEr + kHang + kJue + kDing + kSuo + kJin + kHe + "\n" +
                                  kDi + kSan + kHang + kJuHao + "\n" + "\n" + "  " + kDi + kEr +
                                  kDuan + "\n" + "    " + kDi + kEr + kHang + "\n";

// Example 5: numbers kept whole.
const std::string kNumbersInput = kYi + kEr + kSan + kSi + kWu + kLiu + "\n" + kQi + kBa + kJiu +
                                  " " + kFw1 + kFw2 + kFwPeriod + kFw5 + " " + kShiTen + "\n" +
                                  "3.14159 " + kHe + " 2.5\n";

// Example 6: a line of GB text with bytes no rule takes between its parts.
const std::string kRejectedInput =
    kZhongWen + "@" + kZhongWen + "~" + kZhongWen + "\x01" + kZhongWen + "\n";

INSTANTIATE_TEST_SUITE_P(
    Examples, Format,
    ::testing::Values(
        formatCase("VariableGb", variableGb(), kExampleInput,
                   "    " + kZhong + kWen + kDuan + kLuo + kGe + kShi + "\n" + "  " + kDi + kEr +
                       kHang + kJue + kDing + kSuo + kJin + "\n" + "  " + kHe + kDi + kSan + kHang +
                       kJuHao + "\n" + "\n" + "  " + kDi + kEr + kDuan + "\n" + "    " + kDi + kEr +
                       "\n" + "    " + kHang + "\n"),
        formatCase("FixedGbWidth12", fixedGb(12), kExampleInput,
                   "\n" + std::string("    ") + kZhong + kWen + kDuan + kLuo + "\n" + kGe + kShi +
                       "\n" + "  " + kDi + kEr + kHang + kJue + kDing + "\n" + kSuo + kJin + kHe +
                       kDi + kSan + kHang + "\n" + kJuHao + "\n" + "\n" + "  " + kDi + kEr + kDuan +
                       "\n" + "    " + kDi + kEr + kHang + "\n"),
        formatCase("VariableHz", variableHz(), kExampleInput,
                   hex("20 20 20 20 7E 7B 56 50 4E 44 36 4E 42 64 38 71 4A 3D 7E 7D 0A"
                       " 20 20 7E 7B 35 5A 36 7E 50 50 3E 76 36 28 4B 75 3D 78 7E 7D 0A"
                       " 20 20 7E 7B 3A 4D 35 5A 48 7D 50 50 21 23 7E 7D 0A"
                       " 0A"
                       " 20 20 7E 7B 35 5A 36 7E 36 4E 7E 7D 0A"
                       " 20 20 20 20 7E 7B 35 5A 36 7E 7E 7D 0A"
                       " 20 20 20 20 7E 7B 50 50 7E 7D 0A")),
        formatCase("StrayPunctuationGb", variableGb(),
                   kZhongWen + "," + kYing + kWen + ". (" + kZhu + ")\n",
                   hex("D6 D0 CE C4 A3 AC D3 A2 CE C4 A3 AE A3 A8 D7 A2 A3 A9 0A")),
        formatCase("StrayPunctuationHz", variableHz(),
                   kZhongWen + "," + kYing + kWen + ". (" + kZhu + ")\n",
                   hex("7E 7B 56 50 4E 44 23 2C 53 22 4E 44 23 2E 23 28 57 22 23 29 7E 7D 0A")),
        formatCase("NumbersKeptWhole", variableGb(), kNumbersInput,
                   kYi + kEr + kSan + kSi + kWu + kLiu + "\n" + kQi + kBa + kJiu + "\n" + kFw1 +
                       kFw2 + kFwPeriod + kFw5 + kShiTen + "\n" + "3.14159 " + kHe + "\n" + "2.5" +
                       "\n"),
        formatCase("FullWidthNumberInsideGbTextBreaks", variableGb(),
                   kYi + kEr + kSan + kSi + kWu + kLiu + "\n" + kQi + kBa + kJiu + kFw1 + kFw2 +
                       kFwPeriod + kFw5 + kShiTen + "\n",
                   kYi + kEr + kSan + kSi + kWu + kLiu + "\n" + kQi + kBa + kJiu + kFw1 + kFw2 +
                       kFwPeriod + "\n" + kFw5 + kShiTen + "\n"),
        formatCase("BytesNoRuleTakesGb", variableGb(), kRejectedInput,
                   kZhongWen + kZhongWen + kZhongWen + kZhongWen + "\n", hex("40 7E 01")),
        formatCase("BytesNoRuleTakesHz", variableHz(), kRejectedInput,
                   hex("7E 7B 56 50 4E 44 56 50 4E 44 56 50 4E 44 56 50 4E 44 7E 7D 0A"),
                   hex("40 7E 01"))),
    caseName);

// Empty input gives empty output, while text without a final line end gets one. In
// VariableTabCountsEight the tab and space make 9, cut to 8, and with 中文 the first line measures
// 12. The three spaces of the second line become 2, which leaves room for five characters (2 +
// 10); 六 moves down behind the same indent, and 七 joins it without its own leading space. A word
// or number wider than the line is still written whole, as １２ is at width 0.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Format,
    ::testing::Values(
        formatCase("EmptyInputGb", variableGb(), "", ""),
        formatCase("EmptyInputHz", fixedHz(80), "", ""),
        formatCase("LastLineGetsALineEnd", variableGb(), kZhongWen, kZhongWen + "\n"),
        formatCase("FinalLineEndKeptOnce", variableGb(), kZhongWen + "\n", kZhongWen + "\n"),
        formatCase("CrLfLineEndsAsLf", variableGb(),
                   kZhongWen + "\r\n\r\n  " + kYi + kEr + kSan + "\r\n",
                   kZhongWen + "\n\n  " + kYi + kEr + kSan + "\n"),
        // n blank lines give n + 1 line breaks, at the start and at the end.
        formatCase("BlankLinesAtStartAndEnd", variableGb(), "\n\n" + kZhongWen + "\n\n\n",
                   "\n\n\n" + kZhongWen + "\n\n\n"),
        formatCase("BlankLinesAtEndHzCloseStretchOnce", variableHz(), kZhongWen + "\n\n",
                   hex("7E 7B 56 50 4E 44 7E 7D 0A 0A")),
        formatCase("WhitespaceOnlyLinesAreBlank", variableGb(),
                   kZhongWen + "\n \t\n\f\n\r \n" + kYi, kZhongWen + "\n\n\n\n" + kYi + "\n"),
        formatCase("PunctuationSwallowsWhitespace", fixedGb(80),
                   kZhongWen + ", " + kZhongWen + "!\t  " + kZhongWen + "\na, b",
                   kZhongWen + kFwComma + kZhongWen + kFwBang + kZhongWen + "a" + kFwComma + "b" +
                       "\n"),
        formatCase("NumbersAndWordsWrittenAsTheyAre", variableGb(),
                   "1. .5 1,000 3.14.15 abc. a,b (a)\n", "1. .5 1,000 3.14.15 abc. a,b (a)\n"),
        formatCase("WordsWholeOnOverlongLines", variableGb(), "abcd\n3.14159 1,000\n",
                   "abcd\n3.14159\n1,000\n"),
        formatCase("AsciiWordsJoinedAcrossLineEnds", fixedGb(80),
                   "abc\n" + kZhongWen + "\n" + kZhongWen + "\nabc\ndef\n",
                   "abc" + kZhongWen + kZhongWen + "abc def" + "\n"),
        // Leading whitespace: TAB counts 8, an odd width loses 1.
        formatCase("VariableTabCountsEight", variableGb(),
                   "\t " + kZhongWen + "\n   " + kYi + kEr + kSan + kSi + kWu + kLiu + "\n " + kQi +
                       "\n",
                   std::string(8, ' ') + kZhongWen + "\n  " + kYi + kEr + kSan + kSi + kWu +
                       "\n  " + kLiu + kQi + "\n"),
        formatCase("VariableOneSpaceGivesZero", variableGb(),
                   " " + kZhongWen + "\n" + kYi + kEr + kSan,
                   kZhongWen + "\n" + kYi + kEr + "\n" + kSan + "\n"),
        // The first line measures 2 + 1 + 1 + 2 = 6 (ab, the space, c, the comma); at width 6 the
        // space after efghi still fits and k does not.
        formatCase("FirstLineMeasureOfWordsSpacesAndPunctuation", variableGb(), "ab c,\nefghi k\n",
                   "ab c" + kFwComma + "\nefghi \nk" + "\n"),
        // A byte of the default rule measures nothing: width 3, so b moves to the next line.
        formatCase("FirstLineMeasureSkipsRejectedBytes", variableGb(), kZhong + "@a\nb",
                   kZhong + "a\nb" + "\n", "@"),
        formatCase("VariableLongFirstLineWrapsThenSetsWidth", variableGb(4),
                   "\n" + kZhongWen + kYi + kEr + "\n" + kSan + kSi + kWu + kLiu + kQi,
                   "\n\n" + kZhongWen + "\n" + kYi + kEr + kSan + kSi + "\n" + kWu + kLiu + kQi +
                       "\n"),
        formatCase(
            "FixedBlankLinesSpareOneIndentedLine", fixedGb(80),
            kYi + kEr + kSan + kSi + "\n\n" + kWu + kLiu + "\n  " + kQi + kBa + "\n  " + kJiu,
            kYi + kEr + kSan + kSi + "\n\n" + kWu + kLiu + "  " + kQi + kBa + "\n  " + kJiu + "\n"),
        // The user's width holds from the first paragraph on, not only after a blank line.
        formatCase("FixedFirstParagraphAtUserWidth", fixedGb(4),
                   kYi + kEr + kSan + kSi + kWu + kLiu + "\n\n" + kYi + kEr + kSan,
                   kYi + kEr + "\n" + kSan + kSi + "\n" + kWu + kLiu + "\n\n" + kYi + kEr + "\n" +
                       kSan + "\n"),
        formatCase("VariableFirstLineAtUserWidth", variableGb(4), kYi + kEr + kSan + "\n" + kSi,
                   kYi + kEr + "\n" + kSan + kSi + "\n"),
        formatCase("FixedLeadingWhitespaceCopiedByteForByte", fixedGb(6),
                   "\t\t" + kZhongWen + kYi + "\n   " + kEr,
                   "\n\t\t" + kZhongWen + "\n" + kYi + "\n   " + kEr + "\n"),
        formatCase("FixedDefaultByteAtLineStartStartsNoParagraph", fixedGb(80),
                   kZhongWen + "\n\x01 " + kYi + kEr, kZhongWen + " " + kYi + kEr + "\n", "\x01"),
        formatCase("VariableDefaultByteAtLineStartSetsNoIndent", variableGb(),
                   kZhongWen + "\n\x01  " + kYi + kEr + kSan,
                   kZhongWen + "\n" + kYi + kEr + "\n" + kSan + "\n", "\x01"),
        formatCase("SpaceAfterGbAtStartOfInputWritten", variableGb(), kZhongWen + " abc",
                   kZhongWen + " abc" + "\n"),
        formatCase("SpaceAfterGbAfterBlankLineDropped", variableGb(), "\n" + kZhongWen + " abc",
                   "\n\n" + kZhongWen + "abc" + "\n"),
        formatCase("FullWidthNumberMovesWhole", fixedGb(6), "\n" + kZhongWen + " " + kFw1 + kFw2,
                   "\n\n" + kZhongWen + "\n" + kFw1 + kFw2 + "\n"),
        formatCase("FullWidthNumberInGbTextBreaks", fixedGb(6),
                   "\n" + kDi + kFw1 + kFw2 + kFw3 + kYe,
                   "\n\n" + kDi + kFw1 + kFw2 + "\n" + kFw3 + kYe + "\n"),
        // A full-width number holds at most one period; with a second it is GB text.
        formatCase("FullWidthNumberWithPeriodMovesWhole", fixedGb(6),
                   "\n" + kZhongWen + " " + kFw1 + kFw2 + kFwPeriod,
                   "\n\n" + kZhongWen + "\n" + kFw1 + kFw2 + kFwPeriod + "\n"),
        formatCase("TwoFullWidthPeriodsAreGbText", fixedGb(6),
                   "\n" + kZhongWen + " " + kFw1 + kFwPeriod + kFw2 + kFwPeriod,
                   "\n\n" + kZhongWen + kFw1 + "\n" + kFwPeriod + kFw2 + kFwPeriod + "\n"),
        formatCase("LoneBackslashRejectedThreeBytesAWord", fixedGb(80),
                   kZhong + "\\" + kWen + " a\\b", kZhongWen + " a\\b" + "\n", "\\"),
        formatCase("ControlAndHighBytesRejected", fixedGb(80), "a\x0B\x7F\x80\xA0\xF8\xF7\xFF b",
                   "a b\n", hex("0B 7F 80 A0 F8 F7 FF")),
        formatCase("GbCharacterWithPrintableTrailGb", fixedGb(80), hex("B0 41 D6 D0"),
                   hex("B0 41 D6 D0 0A")),
        formatCase("GbCharacterWithPrintableTrailHz", fixedHz(80), hex("B0 41 D6 D0"),
                   hex("7E 7B 30 41 56 50 7E 7D 0A")),
        formatCase("FixedIndentAfterBlankKeepsPendingWord", fixedGb(80), "ab\n\ncd\n  ef",
                   "ab\n\ncd  ef\n"),
        formatCase("HzTildeInWordDoubledCountedOnce", variableHz(), "a~b\nc",
                   hex("61 7E 7E 62 0A 63 0A")),
        formatCase("HzLoneTildeRejected", fixedHz(80), "ab ~ cd", "ab cd\n", "~"),
        // No room for a GB character on a fresh line: one character per line, all text written.
        formatCase("FirstLineMeasureZero", variableGb(), "\x01\n" + kZhongWen + kYi,
                   kZhong + "\n" + kWen + "\n" + kYi + "\n", "\x01"),
        formatCase("FirstLineMeasureOne", variableGb(), "a\n" + kZhongWen + "\nbc de",
                   "a\n" + kZhong + "\n" + kWen + "\nbc\nde" + "\n"),
        formatCase("IndentEqualToWidth", variableGb(), kZhongWen + "\n    " + kYi + kEr,
                   kZhongWen + kYi + "\n    " + kEr + "\n"),
        formatCase("IndentPastWidth", variableGb(), kZhongWen + "\n      " + kYi + kEr,
                   kZhongWen + "\n      " + kYi + "\n      " + kEr + "\n"),
        formatCase("UserWidthZeroFixed", fixedGb(0), "\n" + kZhongWen + " ab",
                   "\n\n" + kZhong + "\n" + kWen + "\nab" + "\n"),
        // Each leading space of a first line is a putWord of its own, each wrapped at width 0.
        formatCase("UserWidthZeroVariableLeadingSpaces", variableGb(0), "\n  " + kZhongWen,
                   "\n\n\n \n \n" + kZhong + "\n" + kWen + "\n"),
        // Six leading spaces at width 3: three fill the line, the fourth breaks it.
        formatCase("LeadingSpacesWiderThanLine", variableGb(3), "\n      " + kZhong,
                   "\n\n   \n   \n" + kZhong + "\n"),
        formatCase("UserWidthZeroHz", fixedHz(0), "\n" + kZhongWen,
                   hex("0A 0A 7E 7B 56 50 7E 7D 0A 7E 7B 4E 44 7E 7D 0A")),
        formatCase("UserWidthOnePunctuation", variableGb(1), "\n" + kZhong + ",",
                   "\n\n" + kZhong + "\n" + kFwComma + "\n"),
        formatCase("UserWidthZeroFullWidthNumberWhole", fixedGb(0), "\n" + kFw1 + kFw2,
                   "\n\n" + kFw1 + kFw2 + "\n")),
    caseName);

// RunSettings{} is what both front ends start from: the fixed model, GB output, 80 columns. The
// input tells each of those apart: an indented second line, GB text, lines past 72 columns.
TEST(FormatDefaults, AreTheFixedModelInGbAtEightyColumns)
{
    // The first text line is at most 15 columns wide, so the variable model wraps what follows far
    // earlier than the fixed model at 80.
    std::string input = "\n" + kZhongWen + " first line\n  indented second line";
    // The twelve words add 74 columns (ten of 6 and two of 7, with their spaces) to the 22 of the
    // indented line. At 96 columns it must wrap at 80 and at 72 alike, but not at the same word.
    for (int i = 0; i < 12; ++i)
        input += " word" + std::to_string(i);
    input += "\n";
    // Compares results instead of fields, so the defaults are tested by what they make Format
    // write.
    const std::string defaults = convertBytes(RunSettings{}, input, Command::Format).output;
    // fixedGb names just the three fields tested here. Any other field has its default on both
    // sides, so a change of such a default would go unnoticed by this comparison.
    EXPECT_TRUE(
        test::sameBytes(defaults, convertBytes(fixedGb(80), input, Command::Format).output));
    // Each of these differs from the defaults in one field: the model, the encoding or the width.
    // They prove that the input reacts to that field; otherwise the equality above could hold with
    // a wrong default.
    for (const RunSettings& other : {variableGb(80), fixedHz(80), fixedGb(72)}) {
        // A failure here does not end the loop, so one run reports every setting that the input
        // fails to tell apart, with its width and format.
        EXPECT_NE(defaults, convertBytes(other, input, Command::Format).output)
            << "width " << other.userWidth << test::describeFormat(other);
    }
}

} // namespace
} // namespace tesselin
