// The output writer driven directly: a WriterState as the case gives it, the operations called on
// an OutputBuffer over a StringSink, then the bytes written (each LF stored as CR LF) and the
// fields the writer keeps. D6 D0, CE C4, D7 D6, B0 A1 and D2 BB are GB characters; their HZ
// forms are 56 50, 4E 44, 57 56, 30 21 and 52 3B.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/io/byte_sink.h"
#include "engine/io/output_buffer.h"
#include "engine/writer/whitespace_width.h"
#include "engine/writer/word_bytes.h"
#include "engine/writer/writer.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::caseName;
using test::crlf;
using test::hex;
using test::sameBytes;
using test::showHex;

// The writer of the encoding the case's calls name (all of them the same one), over the
// case's state and output: the calls take texts as strings, which may be read to their end.
class TestWriter {
public:
    // Both arguments are kept by reference, so the state and the output must outlive this object.
    // No writer is made here: the first call makes one, once its encoding is known.
    TestWriter(WriterState& state, OutputBuffer& out) : state_(state), out_(out) {}
    void lineBreak(OutputEncoding encoding)
    {
        with(encoding, [](auto& w) { w.lineBreak(); });
    }
    void putSpace(OutputEncoding encoding)
    {
        with(encoding, [](auto& w) { w.putSpace(); });
    }
    void putSpaces(std::int64_t count, OutputEncoding encoding)
    {
        with(encoding, [count](auto& w) { w.putSpaces(count); });
    }
    // Takes no encoding, since a shift exists only in HZ output. The lambda is still compiled for
    // both writer types, because both branches of with() call it, so the GB writer must have a
    // shiftOut too.
    void shiftOut()
    {
        with(OutputEncoding::Hz, [](auto& w) { w.shiftOut(); });
    }
    void putWord(std::string_view text, OutputEncoding encoding)
    {
        withText(text, encoding, [](auto& w, auto from, auto to) { w.putWord(from, to); });
    }
    void putWordRest(std::string_view text, OutputEncoding encoding)
    {
        withText(text, encoding, [](auto& w, auto from, auto to) { w.putWordRest(from, to); });
    }
    // The writer takes the break rule as a template argument while a case gives it as a value, so
    // the lambda's branch picks the instantiation. The target alone selects the writer.
    void putGb(std::string_view text, OutputEncoding source, OutputEncoding target, Break breaks)
    {
        // The source encoding is checked but passed on to nothing; a case naming another one fails
        // here and still runs to its end.
        EXPECT_EQ(source, OutputEncoding::Gb) << "the writer writes GB text";
        withText(text, target, [breaks](auto& w, auto from, auto to) {
            if (breaks == Break::Never) {
                w.template putGb<Break::Never>(from, to);
            } else {
                w.template putGb<Break::BetweenCharacters>(from, to);
            }
        });
    }
    // Finishes whichever writer the calls created. A case that made no call has neither, and then
    // this does nothing.
    void finish()
    {
        if (gb_) gb_->finish();
        if (hz_) hz_->finish();
    }

private:
    // Runs f on the writer of the given encoding, making it on first use and keeping it for later
    // calls, so a case exercises one writer across all its calls. Both branches are compiled for
    // every f, so f has to be generic over the writer type.
    template <typename F> void with(OutputEncoding encoding, F f)
    {
        if (encoding == OutputEncoding::Hz) {
            // This expectation does not stop the case: after a mix of encodings a second writer is
            // still made over the same state and output, and the failure recorded here explains
            // the odd bytes that follow.
            EXPECT_FALSE(gb_) << "a case writes one encoding";
            if (!hz_) hz_.emplace(state_, out_, nullptr);
            f(*hz_);
        } else {
            EXPECT_FALSE(hz_) << "a case writes one encoding";
            if (!gb_) gb_.emplace(state_, out_, nullptr);
            f(*gb_);
        }
        // Each call as a token of its own: the room checked before the next.
        if (hz_) hz_->checkRoom();
        if (gb_) gb_->checkRoom();
    }
    // Turns the text into the pair of unsigned byte pointers the writer takes, with `to` one past
    // the last byte. The bytes are not copied, so the text must stay alive during the call.
    template <typename F> void withText(std::string_view text, OutputEncoding encoding, F f)
    {
        const auto* from = reinterpret_cast<const unsigned char*>(text.data());
        const auto* to = from + text.size();
        with(encoding, [&](auto& w) {
            // Has to come before f: each call brings a string of its own, so the bound set for the
            // previous text says nothing about this one.
            w.readableUpTo(to);
            f(w, from, to);
        });
    }

    WriterState& state_;
    OutputBuffer& out_;
    std::optional<Writer<GbOutput>> gb_;
    std::optional<Writer<HzOutput>> hz_;
};

// The writer's fields after the calls: hzShift only as inside (-1) or outside.
struct After {
    // Columns count the text and the indent, not bytes: the HZ shift markers add nothing, and a
    // tilde doubled for HZ counts once.
    std::int64_t column;
    bool inside;
    // 1 after a line break or a written space, which makes a following putSpace write nothing. A
    // word sets it by its last byte, and GB text leaves it as it was.
    std::int32_t atSpace;
    // 1 after a word, so that the next word gets a separating space first. A line break, a written
    // space or GB text clears it.
    std::int32_t wordPending;
};

// One row of the tables below: the state to start from, the calls to make, and what they must
// leave in the output and in the state.
struct WriterCase {
    const char* name;
    WriterState before;
    std::function<void(TestWriter&)> calls;
    std::string bytes; // LF line ends; stored as CR LF
    After after;
};

// GoogleTest prints the parameter through this operator, so a failure shows the case's name
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const WriterCase& c)
{
    return os << c.name;
}

class WriterCalls : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterCalls, WriteBytesAndLeaveState)
{
    const WriterCase& c = GetParam();
    StringSink sink;
    OutputBuffer out(sink, LineEnd::CrLf);
    // A copy, because the parameter is const and its `before` is needed again below to show which
    // fields did not change.
    WriterState state = c.before;
    TestWriter writer(state, out);
    c.calls(writer);
    // The order matters: the writer finishes first, then the buffer is flushed into the sink, and
    // only then are bytes and fields compared. A failed flush ends the case, since an incomplete
    // sink would make the comparison meaningless.
    writer.finish();
    ASSERT_TRUE(out.flush());
    EXPECT_TRUE(sameBytes(sink.bytes, crlf(c.bytes)));
    EXPECT_EQ(state.column, c.after.column);
    // Only -1 means inside a stretch. Any other value counts as outside, so the raw number is
    // added to the message.
    EXPECT_EQ(state.hzShift == -1, c.after.inside) << "hzShift " << state.hzShift;
    EXPECT_EQ(state.atSpace, c.after.atSpace);
    EXPECT_EQ(state.wordPending, c.after.wordPending);
    // The fields only the formatter sets stay as they were.
    EXPECT_EQ(state.indent, c.before.indent);
    EXPECT_EQ(state.width, c.before.width);
    EXPECT_EQ(state.lineOfParagraph, c.before.lineOfParagraph);
    EXPECT_EQ(state.firstLineLength, c.before.firstLineLength);
    EXPECT_EQ(state.blankLines, c.before.blankLines);
}

// Three characters of two bytes each. Each takes two columns, so the run is six columns wide in
// either encoding.
const std::string kThreeChars = hex("D6 D0 CE C4 D7 D6");

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, WriterCalls,
    ::testing::Values(
        WriterCase{"BreakableGbToHz", WriterState{.indent = 2, .width = 10, .column = 6},
                   [](TestWriter& w) {
                       // Column 6 of 10 leaves four columns, room for two characters. The stretch
                       // is closed before the line break and opened again after the indent of 2,
                       // so the third character ends at column 2 + 2 = 4. The stretch stays open,
                       // as nothing shifts out.
                       w.putGb(kThreeChars, OutputEncoding::Gb, OutputEncoding::Hz,
                               Break::BetweenCharacters);
                   },
                   hex("7E 7B 56 50 4E 44 7E 7D 0A 20 20 7E 7B 57 56"), After{4, true, 1, 0}},
        WriterCase{"UnbreakableGbToHz", WriterState{.indent = 2, .width = 10, .column = 6},
                   [](TestWriter& w) {
                       // The same start, but the run may not be split: 6 + 6 = 12 is past 10, so
                       // the break comes first and the whole run follows the indent, ending at 2 +
                       // 6 = 8.
                       w.putGb(kThreeChars, OutputEncoding::Gb, OutputEncoding::Hz, Break::Never);
                   },
                   hex("0A 20 20 7E 7B 56 50 4E 44 57 56"), After{8, true, 1, 0}},
        WriterCase{"BreakableGbToGb", WriterState{.indent = 0, .width = 10, .column = 5},
                   [](TestWriter& w) {
                       // Five columns are free, but a character needs two, so two are written up
                       // to column 9 and the last column stays empty. The third starts the next
                       // line.
                       w.putGb(kThreeChars, OutputEncoding::Gb, OutputEncoding::Gb,
                               Break::BetweenCharacters);
                   },
                   hex("D6 D0 CE C4 0A D7 D6"), After{2, false, 1, 0}},
        WriterCase{"TwoWordsFillElevenColumns", WriterState{.width = 10},
                   [](TestWriter& w) {
                       // The test for wrapping leaves out the separating space: 5 + 5 = 10 still
                       // fits the width of 10, so the second word stays on the line and the space
                       // takes the column to 11.
                       w.putWord("abcde", OutputEncoding::Gb);
                       w.putWord("vwxyz", OutputEncoding::Gb);
                   },
                   hex("61 62 63 64 65 20 76 77 78 79 7A"), After{11, false, 0, 1}},
        WriterCase{"OverlongWordAfterLineBreak", WriterState{.width = 10},
                   [](TestWriter& w) { w.putWord("abcdefghijkl", OutputEncoding::Gb); },
                   "\nabcdefghijkl", After{12, false, 0, 1}},
        WriterCase{"HzStretchesAroundWord", WriterState{.width = 80},
                   [](TestWriter& w) {
                       // The word closes the stretch before its own bytes, and the two GB calls
                       // after it share one stretch. The columns are 2 + 3 + 2 + 2 = 9. No space
                       // is written around the word, because GB text neither asks for a separator
                       // nor leaves one pending.
                       w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Hz,
                               Break::BetweenCharacters);
                       w.putWord("a~b", OutputEncoding::Hz);
                       w.putGb(hex("CE C4"), OutputEncoding::Gb, OutputEncoding::Hz,
                               Break::BetweenCharacters);
                       w.putGb(hex("D7 D6"), OutputEncoding::Gb, OutputEncoding::Hz,
                               Break::BetweenCharacters);
                       w.shiftOut();
                   },
                   hex("7E 7B 56 50 7E 7D 61 7E 7E 62 7E 7B 4E 44 57 56 7E 7D"),
                   After{9, false, 0, 0}}),
    caseName);

// GB text already at the indent is not moved to a new line, because a fresh line would hold no
// more. With indent 6, width 4 and column 3, the first character breaks, is written after the
// indent up to column 8, and the next one breaks again, so every line takes at least one. A word
// differs: at column 2 with indent 2 and width 10, nine letters would reach 11, so it breaks and
// leaves a line of indent alone.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, WriterCalls,
    ::testing::Values(
        WriterCase{"LineBreakWritesIndent",
                   WriterState{.indent = 4, .column = 7, .wordPending = 1},
                   [](TestWriter& w) { w.lineBreak(OutputEncoding::Gb); }, "\n    ", After{4, false, 1, 0}},
        WriterCase{"LineBreakHzClosesStretch", WriterState{.column = 5, .hzShift = -1},
                   [](TestWriter& w) { w.lineBreak(OutputEncoding::Hz); }, hex("7E 7D 0A"), After{0, false, 1, 0}},
        WriterCase{"LineBreakGbNeverCloses", WriterState{.column = 5, .hzShift = -1},
                   [](TestWriter& w) { w.lineBreak(OutputEncoding::Gb); }, "\n", After{0, true, 1, 0}},
        WriterCase{"NoSpaceAfterLineBreak", WriterState{.column = 3, .wordPending = 1},
                   [](TestWriter& w) {
                       // The break sets atSpace, so the space after it is dropped and the new line
                       // does not start with a blank.
                       w.lineBreak(OutputEncoding::Gb);
                       w.putSpace(OutputEncoding::Gb);
                   },
                   "\n", After{0, false, 1, 0}},
        WriterCase{"NoSpaceAfterSeparatingSpace", WriterState{},
                   [](TestWriter& w) {
                       // The first putSpace writes the space and clears the pending separator; the
                       // second finds atSpace set and writes nothing, which leaves column 3.
                       w.putWord("ab", OutputEncoding::Gb);
                       w.putSpace(OutputEncoding::Gb);
                       w.putSpace(OutputEncoding::Gb);
                   },
                   "ab ", After{3, false, 1, 0}},
        WriterCase{"NoSpaceAfterTextEndingInWhitespace", WriterState{},
                   [](TestWriter& w) {
                       // The word's own tab counts as whitespace already written, so neither the
                       // putSpace nor the separator before "c" adds another. The tab takes one
                       // column here like any other byte: 3 + 1 = 4.
                       w.putWord("ab\t", OutputEncoding::Gb);
                       w.putSpace(OutputEncoding::Gb);
                       w.putWord("c", OutputEncoding::Gb);
                   },
                   "ab\tc", After{4, false, 0, 1}},
        WriterCase{"NoSpaceAtFullLineAndNoneAfterWrap",
                   WriterState{.width = 10, .column = 10, .wordPending = 1},
                   [](TestWriter& w) {
                       // At column 10 of 10 a space would reach 11, so it is dropped. The word
                       // then wraps, and the break clears the pending separator, so "ab" starts at
                       // column 0.
                       w.putSpace(OutputEncoding::Gb);
                       w.putWord("ab", OutputEncoding::Gb);
                   },
                   "\nab", After{2, false, 0, 1}},
        WriterCase{"SpaceFitsInLastColumn", WriterState{.width = 10, .column = 9},
                   [](TestWriter& w) { w.putSpace(OutputEncoding::Gb); }, " ", After{10, false, 1, 0}},
        WriterCase{"WordStartingWithWhitespaceGetsNoSeparator", WriterState{},
                   [](TestWriter& w) {
                       // A separator is pending, but the second text brings its own leading space,
                       // so the result is five columns and not six.
                       w.putWord("ab", OutputEncoding::Gb);
                       w.putWord(" cd", OutputEncoding::Gb);
                   },
                   "ab cd", After{5, false, 0, 1}},
        WriterCase{"WordLongerThanLineLeavesIndentOnlyLine",
                   WriterState{.indent = 2, .width = 10, .column = 2, .atSpace = 1},
                   [](TestWriter& w) { w.putWord("abcdefghi", OutputEncoding::Gb); }, "\n  abcdefghi",
                   After{11, false, 0, 1}},
        WriterCase{"HzTildesDoubledColumnCountsOnce", WriterState{},
                   [](TestWriter& w) { w.putWord("~a~b~", OutputEncoding::Hz); }, hex("7E 7E 61 7E 7E 62 7E 7E"),
                   After{5, false, 0, 1}},
        WriterCase{"HzHighBytesAfterStretchClosed", WriterState{.column = 4, .hzShift = -1},
                   [](TestWriter& w) { w.putWord("\x80\xFF", OutputEncoding::Hz); }, hex("7E 7D 80 FF"),
                   After{6, false, 0, 1}},
        WriterCase{"HzSpaceClosesStretch", WriterState{.column = 2, .hzShift = -1},
                   [](TestWriter& w) { w.putSpace(OutputEncoding::Hz); }, hex("7E 7D 20"), After{3, false, 1, 0}},
        WriterCase{"HzWrapOrderCloseBreakIndentText",
                   WriterState{.indent = 1, .width = 5, .column = 4, .wordPending = 1,
                               .hzShift = -1},
                   [](TestWriter& w) { w.putWord("ab", OutputEncoding::Hz); }, hex("7E 7D 0A 20 61 62"),
                   After{3, false, 0, 1}},
        WriterCase{"EmptyPutGbChangesNothing",
                   WriterState{.width = 2, .column = 3, .wordPending = 1, .hzShift = -1},
                   [](TestWriter& w) { w.putGb("", OutputEncoding::Gb, OutputEncoding::Hz, Break::BetweenCharacters); }, "", After{3, true, 0, 1}},
        WriterCase{"EmptyPutWordChangesNothing",
                   WriterState{.width = 5, .column = 10, .wordPending = 1, .hzShift = -1},
                   [](TestWriter& w) { w.putWord("", OutputEncoding::Hz); }, "", After{10, true, 0, 1}},
        WriterCase{"BreakableWithOneColumnLeftStartsNextLine",
                   WriterState{.width = 10, .column = 9},
                   [](TestWriter& w) { w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); }, hex("0A D6 D0"),
                   After{2, false, 1, 0}},
        WriterCase{"BreakableOddFreeColumnsLeaveLastEmpty", WriterState{.width = 9},
                   [](TestWriter& w) { w.putGb(hex("D6 D0 CE C4 D7 D6 B0 A1 D2 BB"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); },
                   hex("D6 D0 CE C4 D7 D6 B0 A1 0A D2 BB"), After{2, false, 1, 0}},
        WriterCase{"UnbreakableAtIndentWrittenWholePastWidth",
                   WriterState{.indent = 2, .width = 4, .column = 2},
                   [](TestWriter& w) { w.putGb(hex("D6 D0 CE C4 D7 D6 B0 A1"), OutputEncoding::Gb, OutputEncoding::Gb, Break::Never); },
                   hex("D6 D0 CE C4 D7 D6 B0 A1"), After{10, false, 0, 0}},
        WriterCase{"UnbreakableThatFitsStays", WriterState{.width = 10, .column = 4},
                   [](TestWriter& w) { w.putGb(kThreeChars, OutputEncoding::Gb, OutputEncoding::Gb, Break::Never); }, kThreeChars,
                   After{10, false, 0, 0}},
        WriterCase{"GbAfterLineBreakKeepsAtSpace", WriterState{},
                   [](TestWriter& w) {
                       // The line break sets atSpace and GB text does not clear it, so the space
                       // between the two characters is dropped even though text came in between.
                       w.lineBreak(OutputEncoding::Gb);
                       w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters);
                       w.putSpace(OutputEncoding::Gb);
                       w.putGb(hex("CE C4"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters);
                   },
                   hex("0A D6 D0 CE C4"), After{4, false, 1, 0}},
        WriterCase{"GbAfterWordLetsSpaceThrough", WriterState{},
                   [](TestWriter& w) {
                       // Here the word has cleared atSpace and GB text leaves it clear, so the
                       // same space is written: 2 + 2 + 1 + 2 = 7 columns.
                       w.putWord("ab", OutputEncoding::Gb);
                       w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters);
                       w.putSpace(OutputEncoding::Gb);
                       w.putGb(hex("CE C4"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters);
                   },
                   hex("61 62 D6 D0 20 CE C4"), After{7, false, 1, 0}},
        WriterCase{"GbNeverAsksForSeparator", WriterState{},
                   [](TestWriter& w) {
                       // GB text clears the pending separator, so "cd" follows it directly
                       // although a word came earlier on the line.
                       w.putWord("ab", OutputEncoding::Gb);
                       w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters);
                       w.putWord("cd", OutputEncoding::Gb);
                   },
                   hex("61 62 D6 D0 63 64"), After{6, false, 0, 1}},
        WriterCase{"ConsecutiveGbShareOneStretch", WriterState{},
                   [](TestWriter& w) {
                       // The stretch stays open from one call to the next, whatever their break
                       // rules, so the opening marker appears once.
                       w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Hz, Break::BetweenCharacters);
                       w.putGb(hex("CE C4"), OutputEncoding::Gb, OutputEncoding::Hz, Break::Never);
                   },
                   hex("7E 7B 56 50 4E 44"), After{4, true, 0, 0}},
        WriterCase{"BreakableOverThreeLinesInHz", WriterState{.width = 4},
                   [](TestWriter& w) {
                       // Six characters at width 4 make three lines of two. Each line is a stretch
                       // of its own, and the last one is left open.
                       w.putGb(kThreeChars + kThreeChars, OutputEncoding::Gb, OutputEncoding::Hz, Break::BetweenCharacters);
                   },
                   hex("7E 7B 56 50 4E 44 7E 7D 0A 7E 7B 57 56 56 50 7E 7D 0A 7E 7B 4E 44 57 56"),
                   After{4, true, 1, 0}},
        // Not even a fresh line holds a character: one character per line, past the width.
        WriterCase{"WidthOneCharacterPerLine", WriterState{.width = 1},
                   [](TestWriter& w) { w.putGb(kThreeChars, OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); },
                   hex("D6 D0 0A CE C4 0A D7 D6"), After{2, false, 1, 0}},
        WriterCase{"WidthZeroCharacterPerLineInHz", WriterState{.width = 0},
                   [](TestWriter& w) { w.putGb(hex("D6 D0 CE C4"), OutputEncoding::Gb, OutputEncoding::Hz, Break::BetweenCharacters); },
                   hex("7E 7B 56 50 7E 7D 0A 7E 7B 4E 44"), After{2, true, 1, 0}},
        WriterCase{"IndentLeavingOneColumn", WriterState{.indent = 4, .width = 5, .column = 4},
                   [](TestWriter& w) { w.putGb(hex("D6 D0 CE C4"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); },
                   hex("D6 D0 0A 20 20 20 20 CE C4"), After{6, false, 1, 0}},
        WriterCase{"IndentPastWidth", WriterState{.indent = 6, .width = 4, .column = 3},
                   [](TestWriter& w) { w.putGb(hex("D6 D0 CE C4"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); },
                   hex("0A 20 20 20 20 20 20 D6 D0 0A 20 20 20 20 20 20 CE C4"),
                   After{8, false, 1, 0}},
        WriterCase{"ColumnPastNarrowWidthBreaksFirst", WriterState{.width = 1, .column = 5},
                   [](TestWriter& w) { w.putGb(hex("D6 D0"), OutputEncoding::Gb, OutputEncoding::Gb, Break::BetweenCharacters); }, hex("0A D6 D0"),
                   After{2, false, 1, 0}}),
    caseName);

// For row 3 the form is 0xA3 followed by the byte with its high bit set: "!" is 0x21, giving A3
// A1, and "}" is 0x7D, giving A3 FD.
TEST(WriterText, FullWidthForms)
{
    // Row 3's forms, but for "$" and "~", whose forms are in row 1; both ends of the range.
    const struct {
        unsigned char byte;
        std::string full;
    } cases[] = {
        {'!', hex("A3 A1")}, {',', hex("A3 AC")}, {'(', hex("A3 A8")},
        {':', hex("A3 BA")}, {'$', hex("A1 E7")}, {'~', hex("A1 AB")},
        {'a', hex("A3 E1")}, {'Z', hex("A3 DA")}, {'}', hex("A3 FD")},
    };
    for (const auto& c : cases) {
        // The form is two bytes with no terminator, so the string is built from pointer and size.
        const std::array<char, 2> form = fullWidthOf(c.byte);
        EXPECT_EQ(showHex(std::string(form.data(), form.size())), showHex(c.full))
            << "of " << c.byte;
    }
}

TEST(WriterText, WhitespaceWidthAndCountChar)
{
    // A tab counts a flat eight columns wherever it stands, with no tab stops: 8 + 1 + 8 = 17.
    EXPECT_EQ(whitespaceWidth("\t \t"), 17);
    // Line ends, form feeds and vertical tabs have no width.
    EXPECT_EQ(whitespaceWidth("\n\r\f\v"), 0);
    // Other characters are skipped, so what counts is two spaces and one tab: 2 + 8 = 10.
    EXPECT_EQ(whitespaceWidth("a b\tc "), 10);
    EXPECT_EQ(whitespaceWidth(""), 0);
    // Seven tabs and nine spaces: 56 + 9 = 65. The text is twenty bytes long, so four of them lie
    // past the first sixteen.
    EXPECT_EQ(whitespaceWidth("\t\t  \f\r   x\t \t\t\t  \n \t"), 65); // past a block of sixteen
    EXPECT_EQ(countChar(" \n\t\n\n", '\n'), 3);
    EXPECT_EQ(countChar("abc", '\n'), 0);
}

TEST(WriterText, HighBits)
{
    // In place, as the changes are applied to the overlapping words of a short text.
    std::string text = "<:0!";
    // Source and destination are the same bytes, 3C 3A 30 21. Where words overlap, a byte can be
    // changed twice, so the change must give the same result when applied again; the second call
    // checks this on the whole text.
    word_bytes::copyChanging(text.data(), text.data(), text.size(), word_bytes::setBit7);
    EXPECT_EQ(showHex(text), "BC BA B0 A1");
    word_bytes::copyChanging(text.data(), text.data(), text.size(), word_bytes::setBit7);
    EXPECT_EQ(showHex(text), "BC BA B0 A1");
    // A length of 2 must leave the two bytes after it alone, so these keep their high bits.
    word_bytes::copyChanging(text.data(), text.data(), 2, word_bytes::clearBit7);
    EXPECT_EQ(showHex(text), "3C 3A B0 A1");
}

// Texts are copied and searched a word at a time, with overlapping words for the last bytes:
// every length up to three words, and for tildes every position, against a byte-wise reading.
TEST(WriterText, EveryLengthAndPosition)
{
    for (std::size_t n = 1; n <= 24; ++n) {
        std::string gb;
        // The remainder is taken of i * 7, before the addition: i = 12 gives 0xA1 + 84 = 0xF5 and
        // i = 13 comes round to 0xA6. All 24 values differ, so a byte lost, repeated or moved
        // shows. Odd lengths end in half a character on purpose, as the copy works on bytes.
        for (std::size_t i = 0; i < n; ++i)
            gb += static_cast<char>(0xA1 + i * 7 % 0x56);
        // The HZ form is the same text with bit 7 cleared, without shift markers, because
        // writeGbText is expected to write none.
        std::string hz = gb;
        for (char& c : hz)
            c = static_cast<char>(c & 0x7F);
        StringSink toHz;
        StringSink toGb;
        {
            // The buffers live in an inner block and the sinks outside it, so the sinks are still
            // there for the comparison once the buffers are gone.
            OutputBuffer a(toHz, LineEnd::CrLf);
            OutputBuffer b(toGb, LineEnd::CrLf);
            writeGbText(a, gb, OutputEncoding::Gb, OutputEncoding::Hz);
            writeGbText(b, hz, OutputEncoding::Hz, OutputEncoding::Gb);
            ASSERT_TRUE(a.flush() && b.flush());
        }
        EXPECT_EQ(showHex(toHz.bytes), showHex(hz)) << n;
        EXPECT_EQ(showHex(toGb.bytes), showHex(gb)) << n;

        for (std::size_t at = 0; at <= n; ++at) { // at == n: no tilde
            std::string word(n, 'w');
            std::string doubled = word;
            if (at < n) {
                word[at] = '~';
                // The expected text is one byte longer than the word, so everything after the
                // tilde moves by one; a tilde at the edge of a copied word is where this could go
                // wrong.
                doubled.replace(at, 1, "~~");
            }
            StringSink sink;
            OutputBuffer out(sink, LineEnd::CrLf);
            // Fresh for every position: a state carried over would have a separator pending and
            // put a space before the next word.
            WriterState state;
            TestWriter writer(state, out);
            writer.putWord(word, OutputEncoding::Hz);
            writer.finish();
            ASSERT_TRUE(out.flush());
            EXPECT_EQ(sink.bytes, doubled) << n << " " << at;
        }
    }
}

} // namespace
} // namespace tesselin
