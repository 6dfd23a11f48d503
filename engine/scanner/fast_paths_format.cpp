// The fast path of Format (engine/scanner/fast_paths.h): the tokens of whole lines and runs of
// lines recognised without the automaton, each handed to its rule's action (format_actions.h)
// through one writer for the whole walk, whose state stays in registers until the walk stops.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/rules/format_actions.h"
#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/scanner/wide_run.h"

namespace tesselin::fast_paths {

namespace {

using format::Actions;
using format::Line;

// The bytes before limit from which a step is far: its searches read a block from the token's
// start, its copies two.
constexpr std::ptrdiff_t kFar = 64;

// Rule 7's FW_NUMBER over a whole GB run from an A3 lead byte: full-width digits with at most
// one full-width period, and at least one digit. A run that is one is rule 7's token (the lower
// rule at the same length); any other run is GB text (rule 8).
bool isFullWidthNumber(const unsigned char* from, const unsigned char* to)
{
    int periods = 0;
    int digits = 0;
    for (const unsigned char* p = from; p < to; p += 2) {
        if (p[0] != byte_ranges::kFullWidthLead) return false;
        if (p[1] == byte_ranges::kFullWidthPeriod) {
            ++periods;
        } else if (byte_classes::inRange(byte_ranges::kFullWidthDigit, p[1])) {
            ++digits;
        } else {
            return false;
        }
    }
    return periods <= 1 && digits >= 1;
}

// The punctuation of rule 1: STOP_PUNCT takes the whitespace after it, OTHER_PUNCT is one byte.
// The at sign, backslash and "~" are neither (the default rule takes them alone).
bool isStopPunctuation(unsigned char c)
{
    return byte_classes::oneOf(byte_ranges::kStopPunctuation, c);
}
bool isOtherPunctuation(unsigned char c)
{
    return byte_classes::inRanges(byte_ranges::kOtherPunctuation, c);
}
bool isDigit(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kDigit, c);
}
// The classes a step's first byte is tested for first, each one range (the byte classes' Printable
// and GbLead) and tested by one compare: the class table would need its address in a register.
bool isPrintable(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kPrint, c);
}
bool isGbLead(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kGbLead, c);
}

// Where a step far from limit finds the end of its token: within the kBlocks bytes from its
// start (two blocks, read without a test of the bytes left), as a mask over those bytes of where
// the token cannot go on (0 where it goes on past them). A longer token is taken by the near
// step, whose searches have no bound.
inline std::uint32_t farEndOfClass(ByteClass c, const unsigned char* from)
{
    const std::uint32_t m = ~byte_classes::mask(c, from) & 0xFFFFU;
    if (m != 0) [[likely]]
        return m;
    return (~byte_classes::mask(c, from + byte_classes::kLanes) & 0xFFFFU) << byte_classes::kLanes;
}
inline std::uint32_t farEndOfGbRun(const unsigned char* from)
{
    const std::uint32_t breaks = pairBreaks<PairKind::Gb>(byte_classes::Block(from));
    if (breaks != 0) [[likely]]
        return breaks;
    return pairBreaks<PairKind::Gb>(byte_classes::Block(from + byte_classes::kLanes))
           << byte_classes::kLanes;
}

// The actions of a walk over GB2312's characters, or (wide, GB output only) GB18030's.
template <typename Acts, bool wide> struct WalkActions : Acts {
    using Acts::Acts;
    static constexpr bool kWide = wide;
    static_assert(!wide || !Acts::kHzOutput, "HZ output holds GB2312's characters only");
};

// The walk's position and the line feeds it took, what it hands back besides the writing.
struct WalkPosition {
    const unsigned char* p;
    long lineFeeds;
};

// What a step did: took its token (or tokens), stopped the walk, (far steps only) left a token
// too long for its searches to the near step, or took tokens that moved the walk onto a
// paragraph's first line or off it (in the variable model, whose steps differ there).
enum class Stepped : unsigned char { Taken, Stop, Near, Switch };

// The step at a line start whose first byte is whitespace or an LF: rule 4, blank lines
// (WS* LF)+ to the last LF that a line of WS* LF ends, and rule 5, the leading whitespace before
// the line's first other byte (after the blank lines, if any). Where `far`, at least kFar bytes
// from limit.
template <bool far, typename Acts>
inline Stepped lineStartStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char* w;
    if constexpr (far) {
        const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, p);
        if (m == 0) [[unlikely]]
            return lineStartStep<false>(writing, walk, limit);
        w = p + std::countr_zero(m);
    } else {
        w = firstNotIn(ByteClass::Whitespace, p, limit);
    }
    const unsigned char* lineStart = p;
    std::int64_t blank = 0;
    while (w != limit && *w == '\n') {
        lineStart = w + 1;
        ++blank;
        w = firstNotIn(ByteClass::Whitespace, lineStart, limit);
    }
    if (w == limit) return Stepped::Stop; // one more blank line may follow
    if (blank > 0) {
        writing.blankLines(blank);
        walk.lineFeeds += blank;
        p = lineStart; // at a line start still
        if (w == p) return Stepped::Taken;
        if constexpr (far && !Acts::kVariableModel) {
            // Whitespace after blank lines: not found within the two blocks a far copy reads.
            writing.leadingWhitespace(p, w, limit);
            p = w;
            return Stepped::Taken;
        }
    }
    writing.template leadingWhitespace<far>(p, w, limit);
    p = w;
    return Stepped::Taken;
}

// The steps from walk.p, where `far` at least kFar bytes from limit (their searches from p and
// their copies from p need no test of the bytes left), each for the class of its first byte.
// Every token must end before `limit`: the byte that ends it has to be read, or the token could
// go on after the next read. Inline, with the walk's state passed by reference rather than
// captured: an object whose address is stored (in a lambda's closure) stays in memory, its
// members out of the registers.

// The commonest token after a word or GB text, one space before the next word: rule 6 at once.
template <bool far, Line line, typename Acts>
inline void takeOneSpace(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char* const r = walk.p;
    if ((far || limit - r > 1) && *r == ' ' && !isIn(ByteClass::Whitespace, r[1])) {
        writing.template whitespace<line>();
        ++walk.p;
    }
}

// A printable stretch: rules 1, 2 and 3.
template <bool far, Line line, typename Acts>
inline Stepped printableStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char c = *p;
    const unsigned char* r;
    if constexpr (far) {
        // For HZ output the printable bytes but "~": a stretch that holds one (HZ doubles it)
        // goes to the near step, so that a far step's words have none.
        const std::uint32_t m =
            farEndOfClass(Acts::kHzOutput ? ByteClass::PlainText : ByteClass::Printable, p);
        if (m == 0) [[unlikely]]
            return Stepped::Near;
        r = p + std::countr_zero(m);
        if (Acts::kHzOutput && *r == '~') [[unlikely]]
            return Stepped::Near;
    } else {
        r = firstNotIn(ByteClass::Printable, p, limit);
        if (r == limit) return Stepped::Stop;
    }
    // Rules 2 and 3 (one action): a printable stretch of three or more bytes is one word
    // whatever it holds, and no other rule matches as long; a shorter one when it is letters
    // and digits, or a number of a digit and a period.
    if (r - p >= 3 || shortStretchIsOneWord(p, r) ||
        (r - p == 2 && ((isDigit(p[0]) && p[1] == byte_ranges::kPeriod) ||
                        (p[0] == byte_ranges::kPeriod && isDigit(p[1]))))) {
        writing.template word<line, far ? Text::Plain : Text::Printable, far>(p, r);
        p = r;
        takeOneSpace<far, line>(writing, walk, limit);
    } else if (isIn(ByteClass::Alnum, c)) {
        writing.template word<line, Text::Printable>(p,
                                                     p + 1); // a letter or digit before punctuation
        ++p;
    } else if (isStopPunctuation(c)) {
        // Rule 1 with the whitespace after it, which only a stretch of one can have.
        const unsigned char* e = p + 1;
        if (r - p == 1) {
            if constexpr (far) {
                const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, r);
                if (m == 0) [[unlikely]]
                    return Stepped::Near;
                e = r + std::countr_zero(m);
            } else {
                e = firstNotIn(ByteClass::Whitespace, r, limit);
                if (e == limit) return Stepped::Stop;
            }
        }
        writing.template punctuation<line>(c);
        p = e;
    } else if (isOtherPunctuation(c)) {
        writing.template punctuation<line>(c);
        ++p;
    } else {
        return Stepped::Stop; // the at sign, backslash and "~" alone: the default rule's
    }
    return Stepped::Taken;
}

// Rule 8 over GB18030 characters (GB output only): WIDE_CHAR+ from the walk's position, whole,
// once the bytes after it that could go on with it are read. It never holds U+200D, whose bytes
// (81 36 A4 39) hold a GB2312 lead byte before a digit: the scanner's formatLimit ends the walk
// before every joiner, and the automaton's action, which knows what it joins, takes it.
template <Line line, typename Acts>
inline Stepped wideStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char* const p = walk.p;
    const unsigned char* const e = endOfWideRun(p, limit);
    if (e == p || e == limit || (limit - e < 4 && isIn(ByteClass::HighBit, *e)))
        return Stepped::Stop;
    writing.template wideText<line>(p, e, false, [](const unsigned char*, std::size_t) {});
    walk.p = e;
    return Stepped::Taken;
}

// GB_CHAR+, whole, once the bytes after it that could go on with it are read (a lead byte needs
// the byte after it): rule 7's when it is a full-width number, else 8's.
template <bool far, Line line, typename Acts>
inline Stepped gbStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char* r;
    if constexpr (far) {
        const std::uint32_t breaks = farEndOfGbRun(p);
        if (breaks == 0) [[unlikely]]
            return Stepped::Near;
        r = p + wholePairs(breaks);
        if (r == p) return Stepped::Stop;
    } else {
        r = endOfPairRun<PairKind::Gb>(p, limit);
        if (r == p || r == limit || (limit - r < 2 && isIn(ByteClass::GbLead, *r)))
            return Stepped::Stop;
    }
    // GB18030 text goes on past GB2312's characters at a high byte (and a full-width number it
    // goes on from is rule 8's).
    if constexpr (Acts::kWide) {
        if (isIn(ByteClass::HighBit, *r)) return wideStep<line>(writing, walk, limit);
    }
    if (*p == byte_ranges::kFullWidthLead && isFullWidthNumber(p, r)) {
        writing.template fullWidthNumber<line>(p, r);
        p = r;
        return Stepped::Taken;
    }
    writing.template gbText<line, far>(p, r);
    p = r;
    takeOneSpace<far, line>(writing, walk, limit);
    return Stepped::Taken;
}

// Rule 9, and what the next line begins with at once where it is whitespace or a blank line
// (at line start, an LF is a blank line).
template <bool far, bool firstLine, typename Acts>
inline Stepped lineFeedStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    writing.template lineEnd<firstLine ? Line::First : Line::Other>();
    ++walk.lineFeeds;
    const unsigned char* const p = ++walk.p;
    if ((far || p != limit) && (*p == '\n' || isIn(ByteClass::Whitespace, *p))) {
        if (lineStartStep<far>(writing, walk, limit) == Stepped::Stop) return Stepped::Stop;
    }
    if constexpr (Acts::kVariableModel) {
        if (writing.onFirstLine() != firstLine) return Stepped::Switch;
    }
    return Stepped::Taken;
}

// Rule 6 on whitespace within a line.
template <bool far, Line line, typename Acts>
inline Stepped whitespaceStep(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char* r;
    if constexpr (far) {
        const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, p);
        if (m == 0) [[unlikely]]
            return Stepped::Near;
        r = p + std::countr_zero(m);
    } else {
        r = firstNotIn(ByteClass::Whitespace, p, limit);
        if (r == limit) return Stepped::Stop;
    }
    writing.template whitespace<line>();
    p = r;
    return Stepped::Taken;
}

// One step: a token, with the single space after a word or GB text, or with the blank lines and
// leading whitespace after an LF. The walk is never at a line start before whitespace here: the
// step that took the LF (or the walk's beginning) took what a line start begins with.
template <bool far, bool firstLine, typename Acts>
inline Stepped step(Acts& writing, WalkPosition& walk, const unsigned char* limit)
{
    constexpr Line line = firstLine ? Line::First : Line::Other;
    const unsigned char c = *walk.p;
    if (isPrintable(c)) return printableStep<far, line>(writing, walk, limit);
    if (isGbLead(c)) return gbStep<far, line>(writing, walk, limit);
    if (c == '\n') return lineFeedStep<far, firstLine>(writing, walk, limit);
    if (isIn(ByteClass::Whitespace, c)) return whitespaceStep<far, line>(writing, walk, limit);
    if constexpr (Acts::kWide) {
        if (isIn(ByteClass::HighBit, c)) return wideStep<line>(writing, walk, limit);
    }
    return Stepped::Stop; // bytes no rule takes
}

// How a run of steps ended: at its end, where the walk stops, or where a step switched onto a
// paragraph's first line or off it.
enum class Walked : unsigned char { End, Stop, Switch };

// The steps up to `end`, a chunk at a time, each chunk after a check of the output's room (every
// step takes at least one byte), while the walk is on a first line (firstLine) or on others. A
// far step leaves a token longer than its searches go to the near step.
template <bool far, bool firstLine, typename Acts>
inline Walked stepsOnLines(Acts& writing, WalkPosition& walk, const unsigned char* end,
                           const unsigned char* limit)
{
    while (walk.p < end) {
        writing.writer().checkRoom();
        const unsigned char* const check =
            walk.p + std::min<std::ptrdiff_t>(end - walk.p, Acts::Writing::kChunk);
        while (walk.p < check) {
            Stepped s = step<far, firstLine>(writing, walk, limit);
            if (s == Stepped::Taken) [[likely]]
                continue;
            if (s == Stepped::Stop) return Walked::Stop;
            if constexpr (far) {
                if (s == Stepped::Near) {
                    s = step<false, firstLine>(writing, walk, limit);
                    if (s == Stepped::Stop) return Walked::Stop;
                }
            }
            if (Acts::kVariableModel && s == Stepped::Switch) return Walked::Switch;
        }
    }
    return Walked::End;
}

// The steps up to `end`; false where the walk stops. The variable model's steps switch between
// those of a first line and the others'; the fixed model's measure nothing.
template <bool far, typename Acts>
inline bool steps(Acts& writing, WalkPosition& walk, const unsigned char* end,
                  const unsigned char* limit)
{
    if constexpr (!Acts::kVariableModel) {
        return stepsOnLines<far, false>(writing, walk, end, limit) == Walked::End;
    } else {
        for (;;) {
            const Walked w = writing.onFirstLine()
                                 ? stepsOnLines<far, true>(writing, walk, end, limit)
                                 : stepsOnLines<far, false>(writing, walk, end, limit);
            if (w != Walked::Switch) return w == Walked::End;
        }
    }
}

// Flattened: the searches, the actions and the writer's operations it calls inline into the
// walk. The steps far from limit first.
template <typename Encoding, typename Model, bool wide>
[[gnu::flatten]] Taken walk(RunContext& run, const unsigned char* from, const unsigned char* limit,
                            bool atLineStart)
{
    Writer<Encoding, Span::Walk> writer(run.state, run.out, limit);
    WalkActions<Actions<Encoding, Model, Span::Walk>, wide> writing(writer, run.settings.userWidth);
    WalkPosition walk{from, 0};
    // A line start at the walk's beginning, as the step after an LF takes it.
    if (!atLineStart || from == limit || (*from != '\n' && !isIn(ByteClass::Whitespace, *from)) ||
        (writer.checkRoom(), lineStartStep<false>(writing, walk, limit) != Stepped::Stop)) {
        if (limit - walk.p <= kFar || steps<true>(writing, walk, limit - kFar, limit))
            steps<false>(writing, walk, limit, limit);
    }
    writer.finish();
    // At a line start where it began at one and took nothing, or where it took an LF last (every
    // byte before p is one it took).
    const bool endsAtLineStart = walk.p == from ? atLineStart : walk.p[-1] == '\n';
    return Taken{walk.p, walk.lineFeeds, endsAtLineStart, StartCondition::FORMAT};
}

} // namespace

Taken formatTokens(RunContext& run, const unsigned char* from, const unsigned char* limit,
                   bool atLineStart)
{
    // The fixed model's width is the user's throughout (the rules set no other); the walk keeps
    // it so and takes nothing where it is not.
    if (!run.out.ready() || (run.settings.paragraphModel == ParagraphModel::Fixed &&
                             run.state.width != run.settings.userWidth))
        return Taken{from, 0, atLineStart, StartCondition::FORMAT};
    // GB18030's characters under GB output; under HZ output (which the front ends hand GB2312's
    // only) the automaton alone takes them.
    const bool wide = run.settings.characters == GbCharacters::Gb18030;
    if (wide && run.settings.outputEncoding == OutputEncoding::Hz)
        return Taken{from, 0, atLineStart, StartCondition::FORMAT};
    return format::withPolicies(
        run.settings.outputEncoding, run.settings.paragraphModel,
        [&]<typename Encoding, typename Model>(Encoding, Model) {
            if constexpr (!Encoding::kStretches) {
                if (wide) return walk<Encoding, Model, true>(run, from, limit, atLineStart);
            }
            return walk<Encoding, Model, false>(run, from, limit, atLineStart);
        });
}

} // namespace tesselin::fast_paths
