#pragma once
// The actions of rules 1-9, the paragraph formatter, over a Writer: written once for the
// automaton's rule actions (rules/format.cpp, one token at a time) and Format's fast path (a
// walk over many tokens, the writer's state in registers). Each action updates the paragraph
// fields of WriterState in a fixed order and writes through the writer.
//
// Variable model: blank lines separate paragraphs, the first line's measure is the width, the
// second line's leading whitespace the indent. Fixed model: a blank line or an indented line
// starts a paragraph, and the width is the user's throughout.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/joining.h"
#include "engine/io/held_bytes.h"
#include "engine/run_settings.h"
#include "engine/scanner/wide_run.h"
#include "engine/writer/whitespace_width.h"
#include "engine/writer/writer.h"

namespace tesselin::format {

// The paragraph models.
struct FixedModel {
    static constexpr bool kVariable = false;
};
struct VariableModel {
    static constexpr bool kVariable = true;
};

// f(Encoding{}, Model{}) with the run's output encoding and paragraph model: where every caller
// chooses its writer and actions.
template <typename F>
decltype(auto) withPolicies(OutputEncoding encoding, ParagraphModel model, F&& f)
{
    const bool hz = encoding == OutputEncoding::Hz;
    if (model == ParagraphModel::Variable)
        return hz ? f(HzOutput{}, VariableModel{}) : f(GbOutput{}, VariableModel{});
    return hz ? f(HzOutput{}, FixedModel{}) : f(GbOutput{}, FixedModel{});
}

// What a caller knows of the input line it is on: a paragraph's first line, another one, or
// nothing (the actions then read lineOfParagraph). The variable model measures the first line.
enum class Line : unsigned char { First, Other, Unknown };

// Texts are [from, to) of the input; where `inBlocks`, a text is at most two blocks (32 bytes)
// and as many bytes from `from` are readable.
template <typename Encoding, typename Model, Span span = Span::Token> class Actions {
public:
    using Writing = Writer<Encoding, span>;
    static constexpr bool kHzOutput = Encoding::kStretches;
    static constexpr bool kVariableModel = Model::kVariable;

    Actions(Writing& writer, std::int64_t userWidth) : w_(writer), userWidth_(userWidth) {}

    Writing& writer() { return w_; }
    bool onFirstLine() const { return w_.paragraph().lineOfParagraph == 1; }

    // Before the first token: the user's width holds from the first line on (left at the
    // writer's 80, the first paragraph, neither after a blank line nor indented, would be laid
    // out at 80 whatever the user asked).
    void beginRun() { w_.setWidth(userWidth_); }

    // Rule 1: the full-width form of the first byte (always 0x21-0x7E), breakable; whitespace the
    // token took is dropped. Counted on a first line in both models; only the variable model
    // reads it.
    template <Line line = Line::Unknown> void punctuation(unsigned char c)
    {
        // fullWidthOf: A3 and the byte with bit 7 set, but for "$" ("~" is no punctuation).
        const unsigned char bytes[2] = {c == '$' ? std::uint8_t{0xA1} : std::uint8_t{0xA3},
                                        c == '$' ? std::uint8_t{0xE7}
                                                 : static_cast<std::uint8_t>(c | 0x80)};
        w_.template putGb<Break::BetweenCharacters, false>(bytes, bytes + 2);
        if constexpr (Model::kVariable && line != Line::Unknown) {
            measure<line>(2);
        } else if (w_.paragraph().lineOfParagraph == 1) {
            w_.paragraph().firstLineLength += 2;
        }
    }

    // Rules 2 and 3: a number or a word.
    template <Line line = Line::Unknown, Text shape = Text::Any, bool inBlocks = false>
    void word(const unsigned char* from, const unsigned char* to)
    {
        w_.template putWord<shape, inBlocks>(from, to);
        measure<line>(to - from);
    }
    // The rest of a long word that came in pieces, after word() had the first.
    void wordRest(const unsigned char* from, const unsigned char* to)
    {
        w_.putWordRest(from, to);
        measure<Line::Unknown>(to - from);
    }

    // Rule 4: `count` blank lines (the LF bytes of the token).
    void blankLines(std::int64_t count)
    {
        WriterState& s = w_.paragraph();
        s.blankLines = count;
        s.indent = 0;
        w_.lineBreaksAtNoIndent(count + 1);
        s.lineOfParagraph = 1;
        w_.setWidth(userWidth_);
        s.firstLineLength = 0;
    }
    // What blankLines of the whole token adds for the line ends of its rest: as many breaks more.
    void blankLinesRest(std::int64_t count)
    {
        w_.paragraph().blankLines += count;
        w_.lineBreaks(count);
    }

    // Rule 5: the leading whitespace [from, to), whose bytes may be read up to `readable`.
    template <bool inBlocks = false>
    void leadingWhitespace(const unsigned char* from, const unsigned char* to,
                           const unsigned char* readable)
    {
        if constexpr (Model::kVariable) {
            // Nothing on the third and later lines of a paragraph.
            const std::int64_t lineOfParagraph = w_.paragraph().lineOfParagraph;
            if (lineOfParagraph != 1 && lineOfParagraph != 2) return;
            leadingWidth(whitespaceWidth(from, to, readable));
        } else {
            startIndentedLine();
            w_.template putWord<Text::Whitespace, inBlocks>(from, to);
            w_.setWidth(userWidth_); // after the word, which wraps against the width before
        }
    }
    // Rule 5 for leading whitespace too long to keep in memory (engine/io/held_bytes.h), of
    // `columns` columns: the variable model needs only those, the fixed model the bytes (held
    // only then). Such a token is wider than any line, so the fixed model's putWord places it by
    // its first piece and writes the rest after it. False when its bytes could not be read back.
    bool leadingWhitespaceHeld(std::uint64_t columns, HeldBytes& token)
    {
        if constexpr (Model::kVariable) {
            leadingWidth(static_cast<std::int64_t>(columns));
            return true;
        } else {
            startIndentedLine();
            bool first = true;
            const bool read = token.forEachPiece([&](std::string_view piece) {
                const auto [from, to] = readable(piece);
                if (first) {
                    w_.template putWord<Text::Whitespace>(from, to);
                } else {
                    w_.putWordRest(from, to);
                }
                first = false;
            });
            w_.setWidth(userWidth_);
            return read;
        }
    }

    // Rule 6: a separating space, and one column of the first line's measure however long the
    // token is.
    template <Line line = Line::Unknown> void whitespace()
    {
        w_.putSpace();
        measure<line>(1);
    }

    // Rule 7: a full-width number, unbreakable GB text.
    template <Line line = Line::Unknown>
    void fullWidthNumber(const unsigned char* from, const unsigned char* to)
    {
        w_.template putGb<Break::Never>(from, to);
        measure<line>(to - from);
    }

    // Rule 8: breakable GB text.
    template <Line line = Line::Unknown, bool inBlocks = false>
    void gbText(const unsigned char* from, const unsigned char* to)
    {
        w_.template putGb<Break::BetweenCharacters, true, inBlocks>(from, to);
        measure<line>(to - from);
    }

    // Rule 8 over GB18030 characters (GbCharacters::Gb18030): [from, to) whole characters of two
    // or four bytes, breakable between any two, where one that combines with the character
    // before it counts no column (neither in the line nor in the first line's measure) and is
    // never a line's first. `joined`: the text before ended in U+200D, whose next character
    // combines. Under HZ output, `reject` takes each character GB2312 lacks. Returns whether the
    // text ended in U+200D.
    template <Line line = Line::Unknown, typename Reject>
    bool wideText(const unsigned char* from, const unsigned char* to, bool joined,
                  const Reject& reject)
    {
        const unsigned char* twoBytes = from; // two-byte characters alone, not yet written
        const unsigned char* p = from;
        while (p < to) {
            const std::size_t n = wideCharacterLength(p, to - p); // the text holds whole ones
            const charsets::Joining joining = joiningOf(p, n);
            const bool alone = !joined && joining == charsets::Joining::Alone;
            const bool held = !kHzOutput || (n == 2 && charsets::isGb2312Pair(p[0], p[1]));
            joined = joining == charsets::Joining::JoinsNext;
            if (n == 2 && alone && held) [[likely]] {
                p += 2;
                continue;
            }
            gbText<line>(twoBytes, p);
            w_.checkRoom();
            if (!held) {
                reject(p, n);
            } else if (!alone) {
                w_.putGbJoined(p, p + n);
            } else {
                w_.putGbFourBytes(p);
                measure<line>(2);
            }
            p += n;
            twoBytes = p;
        }
        gbText<line>(twoBytes, p);
        return joined;
    }

    // Rules 7 and 8 for a token too long to keep in memory: what fullWidthNumber (placed by
    // its size, then written as it is) or gbText (breakable between any two characters, so its
    // pieces of whole characters write what the whole token does) of the whole token does.
    // False when its bytes could not be read back.
    bool fullWidthNumberHeld(HeldBytes& token)
    {
        w_.placeUnbroken(static_cast<std::int64_t>(token.size()));
        return token.forEachPiece([&](std::string_view piece) {
            const auto [from, to] = readable(piece);
            w_.putGbRest(from, to);
            measure<Line::Unknown>(to - from);
        });
    }
    bool gbTextHeld(HeldBytes& token)
    {
        return token.forEachPiece([&](std::string_view piece) {
            const auto [from, to] = readable(piece);
            gbText(from, to);
        });
    }

    // Rule 9: the variable model's second line is as wide as the first line measured.
    template <Line line = Line::Unknown> void lineEnd()
    {
        WriterState& s = w_.paragraph();
        ++s.lineOfParagraph;
        if constexpr (Model::kVariable) {
            if constexpr (line == Line::First) {
                w_.setWidth(s.firstLineLength);
            } else if constexpr (line == Line::Unknown) {
                if (s.lineOfParagraph == 2) w_.setWidth(s.firstLineLength);
            }
        }
    }

    void endOfInput() { w_.shiftOut(); }

private:
    // How the GB18030 character [p, p + n) stands to the one before it. No character of two
    // bytes combines (tested over the table), so only four-byte ones are looked up.
    static charsets::Joining joiningOf(const unsigned char* p, std::size_t n)
    {
        if (n != 4) return charsets::Joining::Alone;
        return charsets::joiningOf(charsets::decodeGb18030(p, n).codePoint);
    }

    // Adds to the first line's measure in the variable model.
    template <Line line> void measure(std::int64_t length)
    {
        if constexpr (Model::kVariable && line == Line::First) {
            w_.paragraph().firstLineLength += length;
        } else if constexpr (Model::kVariable && line == Line::Unknown) {
            if (w_.paragraph().lineOfParagraph == 1) w_.paragraph().firstLineLength += length;
        }
    }

    // A piece of a held token as the writer's text, which may be read to its end; the room
    // checked for the operations on it.
    std::pair<const unsigned char*, const unsigned char*> readable(std::string_view piece)
    {
        const auto* from = reinterpret_cast<const unsigned char*>(piece.data());
        w_.readableUpTo(from + piece.size());
        w_.checkRoom();
        return {from, from + piece.size()};
    }

    // The variable model's leading whitespace of `width` columns, rounded down to even so that
    // indentation keeps GB text aligned: on a first line as many spaces (one putWord(" ") per
    // column) and its measure, on a second line the indent.
    void leadingWidth(std::int64_t width)
    {
        WriterState& s = w_.paragraph();
        const std::int64_t even = width & ~std::int64_t{1}; // width - width % 2, as width >= 0
        if (s.lineOfParagraph == 1) {
            s.firstLineLength = even;
            w_.putSpaces(even);
        }
        if (s.lineOfParagraph == 2) s.indent = even;
    }

    // The fixed model's indented line: a new paragraph, on a line of its own unless blank lines
    // came before.
    void startIndentedLine()
    {
        WriterState& s = w_.paragraph();
        if (s.blankLines == 0) w_.lineBreak();
        s.blankLines = 0;
    }

    Writing& w_;
    const std::int64_t userWidth_;
};

} // namespace tesselin::format
