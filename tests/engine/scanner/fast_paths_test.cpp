// The fast paths against the automaton alone (RunTuning::fastPaths false): the same output,
// rejected bytes and diagnostics for inputs at the edges of what each fast path proves, for
// generated text, and for the benchmark corpus, in the six jobs and at read sizes that cut every
// stretch at every place. And the fast paths do take what they are meant to take, so that the
// comparisons are not between two runs of the automaton.

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/io/byte_sink.h"
#include "engine/io/output_buffer.h"
#include "engine/io/text_input.h"
#include "engine/rules/format.h"
#include "engine/run_context.h"
#include "engine/scanner/classifier.h"
#include "engine/scanner/scanner.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/small_rooms.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::describe;
using test::gbChars;
using test::hex;
using test::hzForm;
using test::Job;
using test::ReadSizes;
using test::repeated;
using test::sameBytes;

// The six jobs, and Format at the widths where lines are full at once (0, 1, 2) or a line of
// the fixtures fits exactly.
const Job kJobs[] = {
    {"convert", Command::Convert, {}},
    {"format fixed GB 20",
     Command::Format,
     {.userWidth = 20,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format fixed HZ 20",
     Command::Format,
     {.userWidth = 20,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format variable GB 20",
     Command::Format,
     {.userWidth = 20,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Variable}},
    {"format variable HZ 20",
     Command::Format,
     {.userWidth = 20,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Variable}},
    {"format fixed GB 0",
     Command::Format,
     {.userWidth = 0,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format fixed HZ 1",
     Command::Format,
     {.userWidth = 1,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format variable GB 2",
     Command::Format,
     {.userWidth = 2,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Variable}},
    {"format fixed GB 80",
     Command::Format,
     {.userWidth = 80,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
    {"format variable HZ 79",
     Command::Format,
     {.userWidth = 79,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Variable}},
};

// The input through the fast paths (with this process's classifier: ctest runs these tests once
// with each, by TESSELIN_FORCE_CLASSIFIER) at each read size against the automaton alone in one
// read; with either line end, since the fast paths write line ends of their own.
void expectSameAsAutomaton(const std::string& input, const std::vector<ReadSizes>& readSizes)
{
    const std::string classifier =
        std::string(", classifier ") +
        std::string(fast_paths::classifierName(fast_paths::activeClassifier()));
    for (const Job& job : kJobs) {
        for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
            const MemoryRun reference =
                test::byAutomaton(job.settings, input, job.command, lineEnd);
            for (const ReadSizes& sizes : readSizes) {
                test::ReadSizeSource source(input, sizes);
                const MemoryRun fast = convertSource(job.settings, source, job.command, lineEnd);
                const std::string where = std::string(job.name) +
                                          (lineEnd == LineEnd::Lf ? ", LF" : ", CR LF") +
                                          classifier + ", " + describe(sizes) + ", input " +
                                          test::showHex(input.substr(0, 48));
                ASSERT_EQ(fast.result, reference.result) << where;
                ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
                ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where << ": rejected";
                ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
            }
        }
    }
}

// The input bytes the fast paths take in one run (in one read), counted by the scanner.
long long fastPathBytes(const RunSettings& settings, const std::string& input, Command command,
                        bool fastPaths = true)
{
    MemorySource source(input);
    StringSink output;
    TextInput text(source);
    Scanner scanner(text, kTokenPiece);
    OutputBuffer out(output, LineEnd::CrLf);
    RunContext run(settings, out, scanner, nullptr, nullptr);
    run.fastPaths = fastPaths;
    if (command == Command::Format) {
        format::beginRun(run);
        scanner.beginCondition(StartCondition::FORMAT);
    } else {
        scanner.beginCondition(StartCondition::DETECT);
    }
    EXPECT_TRUE(scanner.scan(run));
    return scanner.fastPathBytes();
}

const std::string kWords = "abc def ghi";

// What the fast paths take of an input in one read, all told: after a byte they leave to the
// automaton they go on from the next token, so a count shows exactly which bytes they left.
struct TakeCase {
    const char* name;
    Command command;
    RunSettings settings;
    std::string input;
    long long taken;
};

class FastPathTakes : public ::testing::TestWithParam<TakeCase> {};

TEST_P(FastPathTakes, WhatItCanProve)
{
    const TakeCase& c = GetParam();
    EXPECT_EQ(fastPathBytes(c.settings, c.input, c.command), c.taken);
    EXPECT_EQ(fastPathBytes(c.settings, c.input, c.command, false), 0)
        << "the switch leaves all to the automaton";
}

const RunSettings kFixed20{
    .userWidth = 20, .outputEncoding = OutputEncoding::Gb, .paragraphModel = ParagraphModel::Fixed};
const std::string kLine80 = std::string(78, 'x') + gbChars(1) + "\n"; // 80 columns
const std::string kLine81 = std::string(79, 'x') + gbChars(1) + "\n";

INSTANTIATE_TEST_SUITE_P(
    FastPaths, FastPathTakes,
    ::testing::Values(
        // GB -> HZ: every token of GB input, wraps of ASCII and GB text too, up to a high byte
        // that begins no GB character or a token that could go on after the buffered bytes.
        TakeCase{"GbLineOf80Columns", Command::Convert, {}, kLine80, 81},
        TakeCase{"GbLineOf81ColumnsWrapsItsGbText", Command::Convert, {}, kLine81, 82},
        TakeCase{"GbLineWrappedTwice", Command::Convert, {}, "ab " + gbChars(90) + "\n", 184},
        TakeCase{"GbLineOfAsciiTextPast80",
                 Command::Convert,
                 {},
                 gbChars(1) + std::string(81, 'x') + "\n",
                 84},
        TakeCase{"AsciiLinesFindNoEncoding", Command::Convert, {}, std::string(81, 'x') + "\n", 0},
        TakeCase{
            "GbLineLongerThanAWindowWalkTakes", Command::Convert, {}, gbChars(600) + " ab\n", 1204},
        TakeCase{"GbLineWithControlBytesAndDel",
                 Command::Convert,
                 {},
                 gbChars(1) + hex("01 61 7F 1B") + gbChars(1) + "\v\n",
                 10},
        TakeCase{"GbLeadByteAtTheEnd",
                 Command::Convert,
                 {},
                 gbChars(1) + "\n" + gbChars(1) + hex("B0"),
                 3},
        TakeCase{"GbLinesThenTextThatWraps",
                 Command::Convert,
                 {},
                 kLine80 + kLine81 + gbChars(50) + std::string(61, 'y') + "\n",
                 325},
        TakeCase{"GbLineWithBlanksAndWords",
                 Command::Convert,
                 {},
                 gbChars(2) + " \tab " + gbChars(1) + "xyz(1)\n",
                 18},
        TakeCase{"GbLineWithTilde", Command::Convert, {}, gbChars(1) + "a~b\n", 6},
        TakeCase{"GbLineWithStretchesCutApart",
                 Command::Convert,
                 {},
                 gbChars(1) + " a," + gbChars(1) + ")x\n",
                 10},
        TakeCase{"GbLineThatCutStretchesPushPast80",
                 Command::Convert,
                 {},
                 gbChars(1) + std::string(75, 'x') + " a,\n",
                 81},
        TakeCase{"GbLineThatCutStretchesFillTo80",
                 Command::Convert,
                 {},
                 gbChars(1) + std::string(74, 'x') + " a,\n",
                 80},
        TakeCase{"GbLineWithLoneLead", Command::Convert, {}, gbChars(1) + hex("B0 20") + "\n", 2},
        TakeCase{
            "GbLineWithNul", Command::Convert, {}, gbChars(1) + std::string(1, '\0') + "\n", 4},
        TakeCase{"GbLineWithoutLineEnd", Command::Convert, {}, gbChars(3), 0},
        TakeCase{"GbLineWithTextPastABlock",
                 Command::Convert,
                 {},
                 gbChars(1) + std::string(13, ' ') + "a, xy" + std::string(20, ' ') + "b!\n",
                 43},
        TakeCase{"GbLinesPastOneReservation",
                 Command::Convert,
                 {},
                 [] {
                     std::string lines;
                     for (int i = 0; i < 600; ++i) // in one read, its HZ form past 32 KiB
                         lines += gbChars(20) + " ab, " + gbChars(17) + "\n";
                     return lines;
                 }(),
                 600 * 80},
        // HZ -> GB: text and stretches, up to a byte that GB mode must report.
        TakeCase{"HzTextAndStretches",
                 Command::Convert,
                 {},
                 "a~{" + hzForm(gbChars(3)) + "~}b~~c~\nd\n",
                 19},
        TakeCase{"HzUpToAnError",
                 Command::Convert,
                 {},
                 "~{" + hzForm(gbChars(2)) + "~}x~{" + hzForm(gbChars(1)) + " ~}\n",
                 16},
        TakeCase{"HzTildeAtTheEnd", Command::Convert, {}, "~{" + hzForm(gbChars(1)) + "~}ab~", 8},
        TakeCase{"HzStretchAndTextPastABlock",
                 Command::Convert,
                 {},
                 "~{" + hzForm(gbChars(20)) + "~}" + std::string(40, 'a') + "\n",
                 85},
        // Format: every token but the bytes no rule takes, and a token that may go on after the
        // buffered bytes.
        TakeCase{"FormatWordsAndGb", Command::Format, kFixed20,
                 kWords + " " + gbChars(12) + "  xy\n" + kWords + "\nz", 53},
        TakeCase{"FormatLeadingWhitespace", Command::Format, kFixed20, "  " + kWords + "\nz", 14},
        TakeCase{"FormatPunctuation", Command::Format, kFixed20, "a, cd\n", 6},
        TakeCase{"FormatShortStretchesCutApart", Command::Format, kFixed20,
                 "a. 1. .5 (a) ,b a!" + gbChars(1) + "\n", 21},
        TakeCase{"FormatBlankLines", Command::Format, kFixed20, "ab\n\n \t\n cd\n", 11},
        TakeCase{"FormatFullWidthNumber", Command::Format, kFixed20,
                 "ab " + hex("A3 B1 A3 B2") + " cd\n", 11},
        TakeCase{"FormatTakesGbTextFromFullWidthForm", Command::Format, kFixed20,
                 hex("A3 B1") + gbChars(1) + "\n", 5},
        TakeCase{"FormatStopsAtBytesNoRuleTakes", Command::Format, kFixed20,
                 "ab @ c~ " + std::string(1, '\0') + " d\\\n", 9},
        TakeCase{"FormatStopsWhereATokenMayGoOn", Command::Format, kFixed20, "ab\n\n  ", 3},
        TakeCase{"FormatStopsAtPunctuationBeforeTheEnd", Command::Format, kFixed20, "ab ,  ", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs at the edges of what the fast paths prove, each compared with the automaton alone.
std::vector<std::string> edgeInputs()
{
    const std::string gb = gbChars(40);
    const std::string pairs = hzForm(gbChars(6));
    const std::string nul(1, '\0');
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    return {
        // GB -> HZ: lines at, under and over 80 columns; blanks; what makes a line fall back.
        kLine80 + kLine81 + kLine80,
        std::string(80, 'y') + "\n" + gb + "\n" + gb + "z\n",
        gbChars(1) + "  \t\v\f\r" + gbChars(1) + "\n" + gbChars(2) + "\tab \n",
        gbChars(2) + "a" + gbChars(1) + ",b" + gbChars(2) + "ab" + gbChars(1) + "a!(a)\nI, you\n",
        gbChars(1) + "a~b ~ " + gbChars(1) + "~~\n~" + gbChars(1) + "\n",
        gbChars(2) + hex("B0 20 B0 0A B0 61 F7") + gbChars(3) + hex("B0 0A 80 A0 F8 FF") + "\n",
        gbChars(1) + nul + gbChars(1) + "\n" + nul + "\n" + gbChars(1) + hex("A1 41") + "q\n",
        gbChars(1) + everyByte + "\n",
        "\n\n" + gbChars(3) + "\n\n" + gbChars(1),
        // GB -> HZ token by token: ASCII text that wraps, a word past the width, a line longer
        // than the windows take, control bytes and DEL between words, spaces across the wrap.
        gbChars(1) + repeated(" word", 30) + "\n" + std::string(100, 'w') + " " + gbChars(45) +
            "x\n" + gbChars(700) + " a" + repeated("\t ab", 40) + "\n" + gbChars(1) + "a" +
            hex("01") + "b" + hex("7F") + "c~" + std::string(85, ' ') + "d\n",
        // HZ -> GB: escapes in ASCII mode, stretches, errors, odd stretches, the end.
        "a~{" + pairs + "~}b~~c~\nd~x~\n~{" + pairs + "\n" + pairs + "~}~{~}~{" + pairs +
            hex("B0 A1") + pairs + "~}\n",
        "~{" + pairs + "~}~{<~}\n~{" + pairs + nul + pairs + "~}" + nul + "x~{xy~}~{!~~}\n~",
        "~{" + pairs + "~}" + everyByte + "\n~{" + everyByte + "~}\n",
        "~{" + pairs + "~}~{" + pairs + "~{" + pairs + "~}\n~~{~~}~",
        "~{" + hzForm(gbChars(1)) + "~} ~{" + hzForm(gbChars(1)) + "x~}",
        // Format: words and spaces at the width, leading whitespace, punctuation next to words
        // and GB text, full-width numbers, tildes, NUL, and every byte.
        "abcd efgh ijkl mnop\n" + gbChars(10) + "\nab " + gbChars(8) + " c\n" + gbChars(9) +
            "x\n\n  " + gbChars(9) + "\n",
        "   " + kWords + "\n  \t" + gb + "\n\t\n \n" + kWords + "  \n" + gb + " " + gb + "\n",
        gbChars(2) + "a" + gbChars(1) + ",b" + gbChars(2) + "1." + gbChars(1) + ".5 " + gbChars(1) +
            "(a)" + gbChars(3) + "a!" + gbChars(1) + "\n",
        "ab " + hex("A3 B1 A3 B2") + " " + hex("A3 AE A3 B5") + hex("A3 B1") + gbChars(2) + " " +
            hex("A3 B1 A3 AE A3 B2") + "\n" + hex("A3 A1 A3 B1") + "\n",
        "a~b ~ " + gbChars(1) + "~" + gbChars(1) + " ~~~ ab~ ~~\n~" + gbChars(2) + "\n",
        "ab" + nul + "cd " + gbChars(1) + nul + gbChars(1) + "\n" + nul + "  x\n " + nul + "\n",
        everyByte + "\n" + std::string(everyByte.rbegin(), everyByte.rend()) + "\n",
        std::string(300, 'w') + " " + gbChars(200) + "\n" + kWords,
        // Format, where the fast path writes what the writer would have wrapped: lines at the
        // width of 20 and one over, GB text from an odd column, words longer than the width,
        // full-width numbers and punctuation at a line's end, words with "~" that wrap.
        "abcd efgh ijkl mnopq\nabcd efgh ijkl mnopqr\nabcd " + gbChars(9) + "\nabc " + gbChars(13) +
            "\n" + std::string(25, 'q') + " " + std::string(20, 'r') + "\n",
        "abcdefghijklmnop " + hex("A3 B1 A3 B2 A3 B3") + " ab " + hex("A3 AE A3 B5") + "\n" +
            gbChars(9) + ",x" + gbChars(9) + "x, y" + gbChars(9) + "$" + gbChars(1) + "\n",
        // Runs of full-width forms from column 17 that are no number (GB text, broken) and one
        // that is (moved whole).
        "abcdefghijklmnop " + hex("A3 AE A3 AE") + "\n\nabcdefghijklmnop " +
            hex("A3 B1 A3 AE A3 B2 A3 AE") + "\n\nabcdefghijklmnop " + hex("A3 AE A3 B1 A3 B2") +
            "\n",
        "abc~def~ghi~jkl~mno~pqr ~x~ abcdefghijklmnopq~~ ~~~\n" + gbChars(9) + "a~b" + gbChars(12) +
            "\n",
        // Paragraphs of the variable model: first lines that set the width (of 0 to 2 columns,
        // too), second lines that set an indent (at and beyond the width), later lines dropping
        // theirs; blank lines of whitespace between them, FF and CR in whitespace.
        "    " + gbChars(6) + "\n  " + gbChars(8) + "\n" + gbChars(4) + "\n\n  " + gbChars(3) +
            "\n    " + gbChars(3) + "\n",
        gbChars(2) + "\n    " + gbChars(4) + " ab\n\t" + gbChars(2) + "\n \t \n\f\r\n" + "a\n  " +
            gbChars(2) + " bc de\n\n\n" + "\t\tab cd\n" + std::string(40, '\t') + "x " +
            gbChars(5) + "\n   " + kWords + "\n",
        // A deep indent under a narrow width: every character and word on a line of its own
        // after 800 spaces, far more output than the output buffer holds.
        "ab\n" + std::string(100, '\t') + gbChars(300) + repeated(" x", 300) + "\n",
        // Fixed model: indented lines after text and after blank lines, odd leading whitespace.
        kWords + "\n   " + kWords + "\n\n \f" + gbChars(12) + "\n\t" + kWords + "\n" +
            std::string(30, ' ') + "x\n",
    };
}

constexpr std::size_t kRead = std::size_t{64} << 10; // what one read of the input asks for
const std::vector<ReadSizes> kReadSizes = {{1}, {2}, {3}, {7}, {kRead}, {9, 1}, {40, 2}};

TEST(FastPaths, EdgeInputsAsTheAutomatonAlone)
{
    for (const std::string& input : edgeInputs())
        expectSameAsAutomaton(input, kReadSizes);
}

// The conversions' fast paths go a block of sixteen bytes at a time: each shape at every place
// of a block, in a line and in a stretch; lines that end at, under and over the width with a cut
// stretch at its edge; GB text that wraps from every column near the width.
std::vector<std::string> conversionShapesAtEveryPlace()
{
    const std::string nul(1, '\0');
    std::vector<std::string> inputs;
    for (std::size_t k = 0; k < 34; ++k) {
        const std::string xs(k, 'x');
        const std::string spaces(k, ' ');
        // GB -> HZ: cut and whole printable stretches of two among text and blanks, after GB
        // text and before it, before LF; lone lead bytes and tildes; lines near the width.
        inputs.push_back(xs + " a, I, ab ,! x" + gbChars(1) + "q,\n" + gbChars(k % 7 + 1) + "a," +
                         spaces + "(1),;" + gbChars(1) + "\n" + spaces + "ab\n" +
                         std::string(k, '.') + " ..\n" + xs + hex("B0") + " \n" + xs + "~\n" +
                         gbChars(k % 3 + 1) + xs + hex("A1 41") + "\n");
        // GB text that wraps from every column near the width, then text after it that fits
        // or would wrap.
        inputs.back() += std::string(k + 50, 'x') + gbChars(k + 10) + " a, b\n" +
                         std::string(k + 50, ' ') + gbChars(40 + k) + std::string(50, 'y') + "\n";
        for (std::size_t fill = 75; fill <= 78; ++fill)
            inputs.back() += spaces.substr(0, k % 20) + "a," + std::string(fill - k % 20, 'z') +
                             "\n" + gbChars(k / 2 + 1) + std::string(fill - (k / 2) * 2, 'w') +
                             "\n";
        // HZ -> GB: escapes, stretches (odd ones too) and NUL at every place, "~" at the end.
        inputs.push_back(xs + "~{" + hzForm(gbChars(k % 9 + 1)) + "~}" + std::string(k % 5, 'b') +
                         "~~~\n\n" + "~{" + hzForm(gbChars(k / 2 + 1)) + (k % 2 == 1 ? "x" : "") +
                         "~}" + std::string(k, 'c') + "~}" + xs + nul + "~x\n~{" +
                         hzForm(gbChars(k + 1)) + "~}~");
    }
    return inputs;
}

TEST(FastPaths, ConversionShapesAtEveryPlaceAsTheAutomatonAlone)
{
    for (const std::string& input : conversionShapesAtEveryPlace())
        expectSameAsAutomaton(input, kReadSizes);
}

// Format copies a word or a GB run of up to 32 bytes as two blocks, and tests a word for "~"
// over the blocks: words and runs of every length around one and two blocks, a "~" at their
// first and last byte and just past them, at every place of a line, so that each ends at every
// distance from the end of the bytes read.
std::vector<std::string> formatCopyShapes()
{
    std::vector<std::string> inputs;
    for (std::size_t n = 1; n <= 35; ++n) {
        const std::string word(n, 'w');
        std::string tildeFirst = word;
        tildeFirst[0] = '~';
        std::string tildeLast = word;
        tildeLast[n - 1] = '~';
        std::string text = word + " " + gbChars((n + 1) / 2) + " " + tildeLast + " ~" + gbChars(n) +
                           "~ " + word + "\n" + std::string(n % 17, ' ') + tildeFirst +
                           gbChars(n / 2 + 1) + word + "\n" + word + "\n";
        inputs.push_back(text);
        inputs.push_back(std::string(n, 'x') + gbChars(17) + tildeLast);
    }
    return inputs;
}

TEST(FastPaths, FormatCopyShapesAsTheAutomatonAlone)
{
    for (const std::string& input : formatCopyShapes())
        expectSameAsAutomaton(input, kReadSizes);
}

// Format takes a single space at once after a word or GB text, before whatever byte follows:
// each kind of next byte, after a space already written (the writer drops the second) and not,
// from every column of a line of 20; and paragraphs whose indentation (0 to 40 columns) is
// written after every line break, with GB text broken a character a line.
std::vector<std::string> formatSpaceShapes()
{
    const std::string nul(1, '\0');
    const std::vector<std::string> nexts = {"x",          "xyz",     gbChars(1), "\n", "\t",
                                            " ",          nul,       "~",        ",",  hex("A3 B1"),
                                            hex("B0 20"), hex("FF"), "\n\n"};
    std::vector<std::string> inputs;
    for (std::size_t k = 0; k < 22; ++k) {
        std::string text = std::string(k, 'q') + " ";
        for (const std::string& next : nexts)
            text += gbChars(1) + " " + next + " ab " + next + "cd " + gbChars(2) + " " +
                    gbChars(1) + " " + next + "\n";
        inputs.push_back(text);
        inputs.push_back("ab\n" + std::string(2 * k, ' ') + "cd " + gbChars(3) + "\n" +
                         gbChars(30) + " ef" + std::string(k, '\t') + gbChars(5) + "\n");
    }
    return inputs;
}

TEST(FastPaths, FormatSpaceShapesAsTheAutomatonAlone)
{
    for (const std::string& input : formatSpaceShapes())
        expectSameAsAutomaton(input, kReadSizes);
}

// Format's steps at least 64 bytes before the end of the bytes read search two blocks from a
// token's start and leave a longer token to the step near the end; the step that takes an LF
// takes the blank lines and the leading whitespace after it. Each kind of token that is searched
// (a word, GB text, whitespace within a line, after stop punctuation and at a line start, blank
// lines of whitespace, the whitespace after blank lines) at lengths around one and two blocks,
// ending at the width of 80, before a lone lead byte, NUL, "~" or an LF, and at every distance from
// the end around 64 bytes. Full-width numbers of those lengths too (rule 7 takes a GB run that is
// one whole, so a search that ended the run early would break it), and runs that begin like one.
std::vector<std::string> formatFarStepShapes()
{
    const std::string nul(1, '\0');
    std::vector<std::string> inputs;
    for (const std::size_t n : {1, 15, 16, 17, 31, 32, 33, 34, 48}) {
        const std::string word(n, 'w');
        const std::string gb = gbChars((n + 1) / 2);
        std::string number;
        for (std::size_t i = 0; i < (n + 1) / 2; ++i)
            number += i == 3 ? hex("A3 AE") : std::string{'\xA3', static_cast<char>(0xB0 + i % 10)};
        const std::string blanks(n, n % 2 == 0 ? ' ' : '\t');
        const std::string toTheWidth(80 - std::min<std::size_t>(n, 70) - 1, 'f');
        std::string text = toTheWidth + " " + word + "\n" + toTheWidth + " " + gb + hex("B0") +
                           "\n" + word + nul + blanks + word + "~" + blanks + gb + "\n" + blanks +
                           "x," + blanks + "y." + blanks + "\n" + blanks + "\n" + blanks + "\n\n" +
                           blanks + gb + " " + word + "\n" + blanks + "\n" + "x\n\n" + blanks +
                           "y\n \n" + blanks + "z\n" + std::string(60, 'f') + " " + number + "\n" +
                           std::string(60, 'f') + " " + number + gb + "\n" + std::string(60, 'f') +
                           " " + gb + number + "\n";
        for (std::size_t tail = 0; tail <= 70; tail += n % 5 + 3)
            inputs.push_back(text + std::string(tail, 'z'));
        inputs.push_back(text + gb + blanks + "\n\n" + blanks);
    }
    return inputs;
}

TEST(FastPaths, FormatFarStepShapesAsTheAutomatonAlone)
{
    for (const std::string& input : formatFarStepShapes())
        expectSameAsAutomaton(input, kReadSizes);
}

// GB text broken a character a line (the room at the indentation holds no more) goes from the
// line break's block (indentations up to 14 columns, lines written in chunks of 1024 after one
// check of the output's room) or from a template of one line (up to 40 columns): indentations
// below, at and above both limits, GB runs of one to four characters and around one and two
// chunks (those under the block's limit only), after a word and after GB text. Each input on its
// own, so that the output is fresh memory where a line's bytes the block or the template missed
// would show.
TEST(FastPaths, FormatCharacterLinesAsTheAutomatonAlone)
{
    for (std::size_t indent = 0; indent <= 50; indent += 2) {
        for (const std::size_t n :
             std::initializer_list<std::size_t>{1, 2, 3, 4, 1024, 1025, 1026, 2049}) {
            if (n > 4 && indent > 16) continue; // the template's lines have no chunks
            const std::string input = "ab\n" + std::string(indent, ' ') + "cd " + gbChars(n) +
                                      "\n" + gbChars(n + 1) + " x" + gbChars(n) + "\n";
            expectSameAsAutomaton(input, kReadSizes);
        }
    }
}

// GB text broken into lines of two to eight characters (the room at the indentation holds no
// more than a block of sixteen bytes) at indentations up to 14 goes a line to a block's store,
// lines written in chunks of 512 after one check of the output's room: variable-model paragraphs
// whose first line sets the width (3 to 19 columns, and 30) and whose second sets the
// indentation, with GB runs of one to seventeen characters on the second and third lines, and
// runs around one and two chunks at four bytes a line. The input's end comes right after the
// last run at some read sizes, where a block cannot be read past the run.
TEST(FastPaths, FormatShortGbLinesAsTheAutomatonAlone)
{
    for (const std::size_t width : {3, 4, 5, 6, 7, 9, 12, 16, 17, 18, 19, 30}) {
        for (const std::size_t indent : {0, 2, 6, 14, 16}) {
            for (const std::size_t n : {1, 2, 3, 4, 7, 9, 17}) {
                const std::string input = std::string(width, 'a') + "\n" +
                                          std::string(indent, ' ') + "b " + gbChars(n) + "\n" +
                                          gbChars(n + 1) + " x" + gbChars(n);
                expectSameAsAutomaton(input, kReadSizes);
            }
        }
    }
    for (const std::size_t n : {1023, 1024, 1025, 1026, 2048, 2049})
        expectSameAsAutomaton("abcdef\n  " + gbChars(n) + "\n" + gbChars(n) + "\n", kReadSizes);
}

// Runs of blank lines (LF alone and whitespace before LF) of one to twenty, around the eight line
// ends a store writes, after GB text (an HZ stretch open), after a word and at the input's start,
// each between paragraphs of one, two and three lines (the variable model's steps differ on a
// paragraph's first line).
TEST(FastPaths, FormatBlankLineRunsAsTheAutomatonAlone)
{
    for (std::size_t n = 1; n <= 20; ++n) {
        const std::string blank(n, '\n');
        std::string spaced;
        for (std::size_t i = 0; i < n; ++i)
            spaced += i % 3 == 0 ? " \t\n" : "\n";
        expectSameAsAutomaton(blank + "ab " + gbChars(3) + "\n" + blank + "cd\n  ef " + gbChars(2) +
                                  "\n" + spaced + "gh\n ij\n" + gbChars(5) + "\n" + blank + "k",
                              kReadSizes);
    }
}

// Format's short writes (a space, a shift, a line break at an indentation of up to 14, a word or
// GB run of up to 32 bytes) go unchecked between the walk's checks of the output's room, each of
// which leaves room for the most its steps can write: text where every step writes about the
// most it can for the bytes it takes (one-byte words, single characters and punctuation, each
// on a line of its own at an indentation of 14 or at the narrowest widths, runs of blank lines,
// and LFs with a blank line and leading whitespace after them), written into rooms of the
// smallest size lent, each with a guard after it, against the automaton alone.
TEST(FastPaths, FormatShortWritesStayInTheRoomsLent)
{
    const std::string wordsAndGb = repeated("a " + gbChars(1) + " ", 30000);
    const std::string punctuation = repeated("a, b( ", 20000);
    const std::string indented = "ab\n" + std::string(14, ' ') + "c ";
    const std::string inputs[] = {
        indented + wordsAndGb + "\n",
        indented + punctuation + "\n",
        wordsAndGb + punctuation + "\n" + repeated("\n\n\n x\n", 20000),
        // An LF's step with a blank line and leading whitespace after it.
        indented + repeated("x\n \n  y\n" + std::string(14, ' ') + "z\n", 10000),
    };
    for (const Job& job : kJobs) {
        if (job.command == Command::Convert) continue;
        for (const std::string& input : inputs) {
            const MemoryRun reference = test::byAutomaton(job.settings, input, job.command);
            MemorySource source(input);
            test::SmallRooms lent;
            RunOptions options;
            options.jobs = 1;
            const RunReport report =
                convertStream(job.settings, source, lent, job.command, options);
            ASSERT_EQ(report.result, reference.result) << job.name;
            ASSERT_TRUE(sameBytes(lent.bytes, reference.output)) << job.name;
            ASSERT_GE(lent.fills, 3) << job.name; // several rooms filled to their ends
        }
    }
}

// GB -> HZ lines written into reserved room of the output while the output buffer is far from
// empty: a walk that wrote past its room would write past the buffer (a sanitizer's finding).
TEST(FastPaths, GbLinesPastTheOutputBufferAsTheAutomatonAlone)
{
    std::string input;
    for (int i = 0; i < 2450; ++i) // the automaton's (a tilde): 200 KiB of the buffer's 256
        input += "a~" + std::string(78, 'x') + "\n";
    for (int i = 0; i < 3000; ++i) // the fast path's
        input += gbChars(20) + " ab, " + gbChars(17) + "\n";
    const MemoryRun reference = test::byAutomaton({}, input, Command::Convert);
    for (const ReadSizes& sizes : {ReadSizes{kRead}, ReadSizes{4096, 5}}) {
        const MemoryRun fast = test::convertInReads({}, input, Command::Convert, sizes);
        ASSERT_TRUE(sameBytes(fast.output, reference.output)) << describe(sizes);
    }
}

// Lines made of the shapes the fast paths take and the ones they must leave, at random: words
// of one to five bytes, punctuation, spaces and TABs, GB runs, tildes, lone lead bytes, NUL,
// blank and indented lines, HZ stretches; lines of every length around the widths.
std::string generatedText(std::mt19937& random, bool hz)
{
    const std::vector<std::string> pieces = {
        "a",
        "ab",
        "abc",
        "hello",
        "12",
        "3.5",
        ",",
        ", ",
        ". ",
        "(a)",
        "a,",
        "I",
        "~",
        "~~",
        " ",
        "  ",
        "\t",
        "\n",
        "\n",
        "\n",
        "\n\n",
        "  \n",
        hex("B0"),
        std::string(1, '\0'),
        hex("A3 B1 A3 B2"),
        hex("A1 41"),
        hex("FF"),
        "\x01",
    };
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() + 5);
    std::uniform_int_distribution<std::size_t> gbLength(1, 45);
    std::string text;
    const std::size_t n = 20 + random() % 200;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = piece(random);
        if (k >= pieces.size()) {
            const std::string gb = gbChars(gbLength(random));
            text += hz ? "~{" + hzForm(gb) + (random() % 8 == 0 ? "" : "~}") : gb;
        } else {
            text += pieces[k];
        }
    }
    return text;
}

TEST(FastPaths, GeneratedTextAsTheAutomatonAlone)
{
    std::mt19937 random(20261218);
    for (int i = 0; i < 300; ++i)
        expectSameAsAutomaton(generatedText(random, i % 3 == 2), {{kRead}, {5}, {13, 7}});
}

// The benchmark corpus (bench/make-corpus.sh, which ./test.sh runs), its 1 MiB files.
std::string corpusFile(const char* name)
{
    std::ifstream in(std::filesystem::path(TESSELIN_CORPUS) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(FastPaths, CorpusAsTheAutomatonAlone)
{
    const std::string gb = corpusFile("gb-1m.txt");
    const std::string hz = corpusFile("hz-1m.txt");
    if (gb.empty() || hz.empty())
        GTEST_SKIP() << "no corpus in " << TESSELIN_CORPUS << ": run bench/make-corpus.sh";
    struct CorpusJob {
        const std::string& input;
        Command command;
        RunSettings settings;
    };
    const CorpusJob jobs[] = {
        {gb, Command::Convert, {}},
        {hz, Command::Convert, {}},
        {gb,
         Command::Format,
         {.userWidth = 72,
          .outputEncoding = OutputEncoding::Gb,
          .paragraphModel = ParagraphModel::Fixed}},
        {gb,
         Command::Format,
         {.userWidth = 72,
          .outputEncoding = OutputEncoding::Hz,
          .paragraphModel = ParagraphModel::Fixed}},
        {gb,
         Command::Format,
         {.userWidth = 72,
          .outputEncoding = OutputEncoding::Gb,
          .paragraphModel = ParagraphModel::Variable}},
        {gb,
         Command::Format,
         {.userWidth = 72,
          .outputEncoding = OutputEncoding::Hz,
          .paragraphModel = ParagraphModel::Variable}},
    };
    for (const CorpusJob& job : jobs) {
        const MemoryRun reference = test::byAutomaton(job.settings, job.input, job.command);
        for (const ReadSizes& sizes : {ReadSizes{kRead}, ReadSizes{4096, 9}}) {
            const MemoryRun fast =
                test::convertInReads(job.settings, job.input, job.command, sizes);
            const std::string where = "width " + std::to_string(job.settings.userWidth) +
                                      test::describeFormat(job.settings) + ", " + describe(sizes);
            ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
            ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where;
            ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
        }
        // Most of the corpus goes through the fast path of its job.
        EXPECT_GT(fastPathBytes(job.settings, job.input, job.command),
                  static_cast<long long>(job.input.size() / 2));
    }
}

} // namespace
} // namespace tesselin
