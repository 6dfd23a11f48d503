// Long tokens in pieces. A token is matched whole by the automaton, but where its rule and the
// output of its bytes are certain before its end, waiting for the end only costs memory: a word
// wider than the room left on the line, whitespace after a stop or between words, blank lines,
// GB text that can no longer be a full-width number. There the refill fails once the token has
// reached a piece's size, the automaton takes the bytes it has (the longest match among them is
// the token's own rule, as checked below), and the rest follows as a run of the same token.
// Where only the end decides the rule (a full-width number or GB text, leading whitespace that
// is a blank line's or an indent), the scan goes on to that end with the bytes held outside
// memory (engine/io/held_bytes.h), and hands them to the rule it decided.

#include <algorithm>

#include "engine/io/held_bytes.h"
#include "engine/rules/detect_hz.h"
#include "engine/rules/format.h"
#include "engine/rules/gb_to_hz.h"
#include "engine/run_context.h"
#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/pair_run.h"
#include "engine/scanner/scanner.h"
#include "engine/scanner/wide_run.h"
#include "engine/writer/whitespace_width.h"

namespace tesselin {

namespace {

using byte_classes::ByteClass;

bool isWs(unsigned char c)
{
    return byte_classes::isIn(ByteClass::Whitespace, c);
}
bool isStopPunct(unsigned char c)
{
    return byte_classes::oneOf(byte_ranges::kStopPunctuation, c);
}

// The complete GB characters of a token from a full-width form as FW_NUMBER sees them, one at a
// time: they are one while they are full-width digits (A3 B0-B9) with at most one full-width
// period (A3 AE) among them, and they can be one only once a digit came.
class FullWidthNumber {
public:
    // The next character; false when no FW_NUMBER holds it and all before it.
    bool next(const unsigned char* c)
    {
        if (c[0] != byte_ranges::kFullWidthLead) return false;
        if (c[1] == byte_ranges::kFullWidthPeriod) return ++periods_ <= 1;
        digits_ = true;
        return byte_classes::inRange(byte_ranges::kFullWidthDigit, c[1]);
    }
    // The characters [from, to), of which a trailing odd byte is none.
    bool all(const unsigned char* from, const unsigned char* to)
    {
        for (; to - from >= 2; from += 2) {
            if (!next(from)) return false;
        }
        return true;
    }
    bool hasDigit() const { return digits_; }

private:
    int periods_ = 0;
    bool digits_ = false;
};

// Whether the two bytes at c begin a GB character: GB2312's, or (wide) GB18030's, whose
// four-byte ones the checked bytes complete.
bool beginsGbCharacter(const unsigned char* c, bool wide)
{
    if (!wide) return endOfPairRun<PairKind::Gb>(c, c + 2) == c + 2;
    return wideCharacterLength(c, 2) == 2 || (byte_classes::inRange(byte_ranges::kWideLead, c[0]) &&
                                               byte_classes::inRange(byte_ranges::kDigit, c[1]));
}

// Whether the character after the full-width number forms at the start of [from, limit) is
// there whole, where the bytes are GB18030's.
bool endsNumberWhole(const unsigned char* from, const unsigned char* limit)
{
    FullWidthNumber number;
    while (limit - from >= 2 && number.next(from))
        from += 2;
    return limit - from >= 2 && (wideCharacterLength(from, limit - from) != 0 ||
                                 !beginsGbCharacter(from, true));
}

// The placement of a word is certain once its bytes so far do not fit the room left: the
// writer breaks the line before it, whatever follows.
bool wordPlaced(const RunContext& run, std::size_t bytes)
{
    return static_cast<long long>(run.state.column) + static_cast<long long>(bytes) >
           run.state.width;
}

void ignore(RunContext& /*run*/, std::string_view /*rest*/) {}

// The stretch under DETECT that is still open, "~{" HZ_PAIR+ "~}" read a byte at a time. Every
// position is a token's start there until something decides (rule 24 takes one byte), so a
// stretch may begin inside another; but its "{" ends the other one (it can neither begin a pair
// nor close), so one at most is open.
class OpenStretch {
public:
    explicit OpenStretch(bool open) : open_(open) {}
    // The next byte; true when it completes the stretch.
    bool next(unsigned char b)
    {
        const bool opens = afterTilde_ && b == '{';
        afterTilde_ = b == '~';
        bool complete = false;
        if (open_) {
            switch (expect_) {
            case Expect::First:
                if (byte_classes::inRange(byte_ranges::kPairFirst, b)) {
                    expect_ = Expect::Second;
                } else if (b == '~' && pairs_) {
                    expect_ = Expect::Close;
                } else {
                    open_ = false;
                }
                break;
            case Expect::Second:
                open_ = byte_classes::inRange(byte_ranges::kPrint, b);
                pairs_ = true;
                expect_ = Expect::First;
                break;
            case Expect::Close:
                complete = b == '}';
                open_ = false;
                break;
            }
        }
        if (opens) {
            open_ = true;
            expect_ = Expect::First;
            pairs_ = false;
        }
        return complete;
    }
    bool open() const { return open_; }

private:
    enum class Expect : unsigned char { First, Second, Close };
    bool open_;
    Expect expect_ = Expect::First;
    bool pairs_ = false; // a pair was read since "~{"
    bool afterTilde_ = false;
};

} // namespace

int Scanner::fillOrSplit(const RunContext& run)
{
    if (static_cast<std::size_t>(buffer_.limit - buffer_.token) >= tokenPiece_ &&
        splitLongToken(run))
        return 1;
    return buffer_.fill();
}

bool Scanner::splitLongToken(const RunContext& run)
{
    const unsigned char* const from = buffer_.token;
    const unsigned char* const limit = buffer_.limit;
    const std::size_t size = static_cast<std::size_t>(limit - from);
    const auto all = [limit](ByteClass c, const unsigned char* at) {
        return byte_classes::firstNotIn(c, at, limit) == limit;
    };

    if (condition_ == StartCondition::GB_INPUT) {
        // Rule 11: a printable run of three or more is a word, and the whole of it the token.
        if (size >= 3 && all(ByteClass::Printable, from) && wordPlaced(run, size)) {
            pending_ = PendingRun{RunKind::PrintBytes, LineFeeds::None, gb_to_hz::asciiWordRest};
            return true;
        }
        return false;
    }
    // Rule 23 under DETECT, undecided until its "~}": the detection goes on without the bytes
    // (takeLongStretch, in the action of rule 24, which takes the "~" alone when the refill fails).
    if (condition_ == StartCondition::DETECT) {
        if (size >= 3 && from[0] == '~' && from[1] == '{') {
            pending_ = PendingRun{RunKind::HzStretch, LineFeeds::None, nullptr};
            return true;
        }
        return false;
    }
    if (condition_ != StartCondition::FORMAT) return false;

    // Rules 2 and 3: three or more printable bytes are a word (NUMBER and WORD do the same),
    // longer than anything rule 1 takes; fewer may yet be a punctuation token or rejected.
    if (size >= 3 && all(ByteClass::Printable, from) && wordPlaced(run, size)) {
        pending_ = PendingRun{RunKind::PrintBytes, LineFeeds::None, format::wordRest};
        return true;
    }
    // A token from a full-width form is rule 8's once no FW_NUMBER (rule 7) can take the same
    // bytes: GB text to the end of the run (the automaton backs up to the last complete
    // character). While they are one FW_NUMBER, the automaton takes them as rule 7's, whose
    // action goes on to the end of the GB characters without keeping them (takeLongNumber).
    // Text in memory has every byte there already: its token is matched whole.
    if (*from == byte_ranges::kFullWidthLead && !buffer_.inMemory()) {
        FullWidthNumber number;
        if (!number.all(from, limit)) {
            // The automaton takes rule 8's longer match only once the character that ends the
            // number is there whole: a four-byte one may still be cut.
            if (wide_ && !endsNumberWhole(from, limit)) return false;
            pending_ = gbTextRun();
            return true;
        }
        if (number.hasDigit()) {
            pending_ = PendingRun{RunKind::FullWidthNumber, LineFeeds::None, nullptr};
            return true;
        }
        return false; // a period alone so far: neither rule has taken it yet
    }
    // Rule 1, a stop and the whitespace after it (a stop alone may yet begin a number), and
    // rule 6 between words: one action for the token, whatever its length.
    if ((isStopPunct(*from) && size >= 2 && all(ByteClass::Whitespace, from + 1)) ||
        (!atLineStart_ && all(ByteClass::Whitespace, from))) {
        pending_ = PendingRun{RunKind::Whitespace, LineFeeds::None, ignore};
        return true;
    }
    // Rule 5 at line start, or rule 4 if an LF follows: undecided, but neither needs the bytes,
    // which go on as runs of one byte (takeLeadingWhitespace, in rule 5's action).
    if (atLineStart_ && !buffer_.inMemory() && all(ByteClass::Whitespace, from)) {
        pending_ = PendingRun{RunKind::LeadingWhitespace, LineFeeds::None, nullptr};
        return true;
    }
    // Rule 4 at line start: blank lines up to the last LF so far (the whitespace after it is
    // a blank line's only if an LF follows).
    if (atLineStart_ &&
        std::all_of(from, limit, [](unsigned char c) { return isWs(c) || c == '\n'; }) &&
        std::find(from, limit, '\n') != limit) {
        pending_ = PendingRun{RunKind::BlankLines, LineFeeds::Any, format::blankLinesRest};
        return true;
    }
    return false;
}

bool Scanner::takeBlankLines(RunContext& run, RunAction action)
{
    InputBuffer& in = buffer_;
    for (;;) {
        const unsigned char* at = in.cursor;
        const unsigned char* lastLf = nullptr;
        for (; at < in.limit && (isWs(*at) || *at == '\n'); ++at) {
            if (*at == '\n') lastLf = at;
        }
        if (lastLf == nullptr) {
            // Whitespace up to the buffer's end decides nothing yet; anything else ends the run.
            if (at < in.limit || in.fill() != 0) return false;
            continue;
        }
        in.cursor = const_cast<unsigned char*>(lastLf) + 1;
        if (at == in.limit) {
            pending_ = PendingRun{RunKind::BlankLines, LineFeeds::Any, format::blankLinesRest};
        }
        endToken(LineFeeds::Any);
        action(run, std::string_view(reinterpret_cast<const char*>(in.token),
                                     static_cast<std::size_t>(in.cursor - in.token)));
        return true;
    }
}

Scanner::PendingRun Scanner::gbTextRun() const
{
    if (wide_) return PendingRun{RunKind::WideCharacters, LineFeeds::None, format::wideText};
    return PendingRun{RunKind::GbCharacters, LineFeeds::None, format::gbText};
}

void Scanner::failHolding()
{
    pending_ = PendingRun{};
    buffer_.fail();
}

void Scanner::takeLeadingWhitespace(RunContext& run)
{
    pending_ = PendingRun{};
    InputBuffer& in = buffer_;
    // No LF lies after the token's first byte among the bytes read: its place in the input is
    // known.
    HeldBytes held(in.positional(), in.positional() != nullptr ? in.sourceOffset(in.token) : 0);
    const bool holdBytes = format::leadingWhitespaceNeedsBytes(run);
    std::uint64_t columns = 0;
    for (;;) {
        const unsigned char* end =
            byte_classes::firstNotIn(ByteClass::Whitespace, in.cursor, in.limit);
        columns += static_cast<std::uint64_t>(whitespaceWidth(in.token, end, in.limit));
        if (holdBytes && !held.add(in.token, end)) {
            failHolding();
            return;
        }
        in.token = in.cursor = const_cast<unsigned char*>(end); // held in `held`, not the buffer
        if (end < in.limit || in.fill() != 0) break;
    }
    if (in.cursor < in.limit && *in.cursor == '\n') {
        // Rule 4 from the first byte of the whitespace, which counts for nothing but its LFs.
        takeBlankLines(run, format::blankLines);
        return;
    }
    if (!format::leadingWhitespaceHeld(run, columns, held)) failHolding();
}

void Scanner::takeLongNumber(RunContext& run)
{
    pending_ = PendingRun{};
    InputBuffer& in = buffer_;
    HeldBytes held(in.positional(), in.positional() != nullptr ? in.sourceOffset(in.token) : 0);
    FullWidthNumber number;
    number.all(in.token, in.cursor); // the automaton took them as one
    const unsigned char* at = in.cursor;
    bool oneNumber = true;
    for (;;) {
        for (; in.limit - at >= 2; at += 2) {
            if (number.next(at)) continue;
            if (beginsGbCharacter(at, wide_)) oneNumber = false;
            break;
        }
        if (in.limit - at >= 2) break; // a character decided
        if (!held.add(in.token, at)) {
            failHolding();
            return;
        }
        in.token = in.cursor = const_cast<unsigned char*>(at); // a byte of a character at most
        const bool ended = in.fill() != 0;
        at = in.cursor; // the fill may have moved the bytes kept, also when it read none
        if (ended) break;
    }
    // Every character up to `at` is rule 7's or rule 8's whichever it is; those in the buffer
    // still go with the held ones.
    if (!held.add(in.token, at)) {
        failHolding();
        return;
    }
    in.token = in.cursor = const_cast<unsigned char*>(at);
    if (!(oneNumber ? format::fullWidthNumberHeld(run, held) : format::gbTextHeld(run, held))) {
        failHolding();
        return;
    }
    // GB text goes on to the end of its characters, as the rest of the same token.
    if (!oneNumber) pending_ = gbTextRun();
}

void Scanner::takeLongStretch(RunContext& run)
{
    pending_ = PendingRun{};
    InputBuffer& in = buffer_;
    // The "~" was the token; the pairs after its "{" are read again, and any stretch after them.
    OpenStretch stretch(true);
    const unsigned char* at = in.cursor + 1;
    for (;;) {
        for (; at < in.limit; ++at) {
            if (stretch.next(*at)) {
                detect_hz::hzStretchFound(run);
                return;
            }
            if (!stretch.open()) {
                // Every stretch ended at this byte, which no stretch took: matching resumes there.
                in.token = in.cursor = const_cast<unsigned char*>(at);
                return;
            }
        }
        in.token = in.cursor = in.limit; // read: none of these bytes is needed again
        if (in.fill() != 0) return;      // the end: no stretch was complete
        at = in.cursor;
    }
}

} // namespace tesselin
