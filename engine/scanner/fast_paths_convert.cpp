// The fast paths of GB -> HZ and HZ -> GB (engine/scanner/fast_paths.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/scanner/classifier.h"
#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/writer/word_bytes.h"

namespace tesselin::fast_paths {

namespace {

// The output's line end, copied out of the OutputBuffer for the loops that store it into
// reserved room: a local copy that the stores into the output cannot change.
class LineEndBytes {
public:
    explicit LineEndBytes(const OutputBuffer& out) : size_(out.lineEndAt(bytes_) - bytes_) {}
    char* at(char* to) const
    {
        std::memcpy(to, bytes_, sizeof bytes_);
        return to + size_;
    }

private:
    char bytes_[2] = {};
    std::ptrdiff_t size_;
};

// The longest line gbToHzLines takes, in bytes; longer ones go to the automaton.
constexpr std::ptrdiff_t kLongestLine = 1024;

// Room in the output for the HZ form of a line of kLongestLine bytes: at most three bytes a byte
// (a GB character between two printable bytes), and where GB text wraps, "~}", a line end and
// "~{" for every two bytes or more; a walk may pass the line by a block and store one more.
constexpr std::size_t kLineRoom =
    6 * (static_cast<std::size_t>(kLongestLine) + 2 * byte_classes::kLanes);

// The output gbToHzLines reserves at once, for as many lines as fit.
constexpr std::size_t kLinesRoom = std::size_t{64} << 10;
static_assert(kLinesRoom <= OutputBuffer::kMaxReserve && kLinesRoom >= 2 * kLineRoom);

// A GB run that does not fit in the room left on its line, written as putGb breaks it, into
// `to` (where the run's "~{" stands): as many characters as the room holds (none when less than
// one is left), then on each next line as many as the width holds, each part framed by "~{"
// "~}" and the lines broken by the line end. The run's last part sets the column.
char* wrappedGbRun(char* to, const unsigned char* run, std::ptrdiff_t n, std::ptrdiff_t room,
                   std::ptrdiff_t lineWidth, std::ptrdiff_t& column, const LineEndBytes& lineEnd)
{
    if (room == 0) to = lineEnd.at(to); // lineBreak: the stretch before is closed already
    std::ptrdiff_t part = room == 0 ? lineWidth : room;
    for (;;) {
        part = std::min(part, n);
        to[0] = '~';
        to[1] = '{';
        word_bytes::copyChanging(to + 2, reinterpret_cast<const char*>(run),
                                 static_cast<std::size_t>(part), word_bytes::clearBit7);
        to += part + 2;
        to[0] = '~';
        to[1] = '}';
        to += 2;
        run += part;
        n -= part;
        if (n == 0) break;
        to = lineEnd.at(to);
        part = lineWidth;
    }
    column = part;
    return to;
}

// The lane of the first of the printable stretches of two that begin at the lanes of `twos` (from
// p on) which the rules cut apart, or -1. Most are words of two letters or digits: each is
// looked up on its own.
std::ptrdiff_t firstCut(std::uint32_t twos, const unsigned char* p)
{
    for (; twos != 0; twos &= twos - 1) {
        const auto at = static_cast<std::ptrdiff_t>(std::countr_zero(twos));
        if (!shortStretchIsOneWord(p + at, p + at + 2)) return at;
    }
    return -1;
}

// A block of the input at `at`: read whole, or (padded) as blockBefore reads it, bytes at or
// after limit as NUL.
template <bool padded>
inline byte_classes::Block lineBlock(const unsigned char* at, const unsigned char* limit)
{
    if constexpr (padded) return byte_classes::blockBefore(at, limit);
    return byte_classes::Block(at);
}

// Where hzFormOfLine is: the input, the output, and the column's base. The column is
// p - columnBase: a byte a column, the separating spaces too (counted by moving columnBase
// back), from the line start or from where GB text wrapped.
struct LineWalk {
    const unsigned char* p;
    char* to;
    const unsigned char* columnBase;
    const unsigned char* last; // the walk goes no further than this
};

// Rule 10 from a block whose first byte is a GB lead: GB_CHAR+, written by putGb as "~{", the
// pairs with bit 7 cleared; the next token (an ASCII word, a blank or the LF) closes the stretch
// first. False where the line is not one the line fast path takes; wroteGb once a stretch is
// written.
template <bool padded>
inline bool gbRunOfLine(LineWalk& walk, byte_classes::Block block, const unsigned char* limit,
                        std::ptrdiff_t width, bool& wroteGb, const LineEndBytes& lineEnd)
{
    using byte_classes::kLanes;
    char* const framed = walk.to;
    walk.to[0] = '~';
    walk.to[1] = '{';
    walk.to += 2;
    const unsigned char* const run = walk.p;
    for (;;) {
        block.storeClearingBit7(walk.to);
        const std::uint32_t breaks = pairBreaks<PairKind::Gb>(block);
        if (breaks != 0) {
            const std::ptrdiff_t pairs = wholePairs(breaks);
            walk.p += pairs;
            walk.to += pairs;
            break;
        }
        walk.p += kLanes;
        walk.to += kLanes;
        if (walk.p > walk.last) return false;
        block = lineBlock<padded>(walk.p, limit);
    }
    if (walk.p == run) return false; // a byte that is no GB character: a token of its own
    walk.to[0] = '~';
    walk.to[1] = '}';
    walk.to += 2;
    wroteGb = true;
    // putGb breaks the run where the line is full: the room left is even.
    const std::ptrdiff_t room = (width - (run - walk.columnBase)) / 2 * 2;
    if (walk.p - run > room) {
        const std::ptrdiff_t lineWidth = width / 2 * 2;
        if (lineWidth < 2) return false; // putGb's way past the width: the automaton's
        std::ptrdiff_t column = 0;
        walk.to = wrappedGbRun(framed, run, walk.p - run, room, lineWidth, column, lineEnd);
        walk.columnBase = walk.p - column;
    }
    return true;
}

// Rules 11 and 12 from a block whose first byte is printable but "~" or a blank: printable
// stretches without "~" (which would be doubled) and blanks, written unchanged. A printable
// stretch is one token when it is three or more bytes, one byte, or two letters and digits;
// other stretches of two bytes are two tokens (a word of one letter or digit and a byte of rule
// 12, or two such bytes), which putWord separates by a space. A blank neither asks for nor
// leaves one. False where the line is not one the line fast path takes.
template <bool padded>
inline bool asciiOfLine(LineWalk& walk, byte_classes::Block block, const unsigned char* limit,
                        std::ptrdiff_t width)
{
    using byte_classes::kLanes;
    constexpr std::uint32_t kAll = (1U << kLanes) - 1;
    // Lanes a block may decide the cut of a printable stretch of two for when the text goes on
    // after it: lane i needs lanes i - 1 to i + 2.
    constexpr std::uint32_t kDecided = kAll >> 2;
    constexpr std::ptrdiff_t kDecidedLanes = kLanes - 2;
    std::uint32_t printableBefore = 0; // the byte before the block, in lane 0
    for (;;) {
        block.store(walk.to);
        const std::uint32_t ends = ~block.mask(ByteClass::PlainOrBlank) & kAll;
        const std::uint32_t text = ends != 0 ? (ends & (0U - ends)) - 1U : kAll;
        const std::uint32_t printable = block.mask(ByteClass::PlainText) & text;
        std::uint32_t twos = printable & (printable >> 1) & ~(printable >> 2) &
                             ~((printable << 1) | printableBefore);
        if (ends == 0) twos &= kDecided;
        const std::ptrdiff_t at = twos != 0 ? firstCut(twos, walk.p) : -1;
        if (at >= 0) {
            walk.to[at + 1] = ' ';
            walk.to[at + 2] = static_cast<char>(walk.p[at + 1]);
            walk.p += at + 2;
            walk.to += at + 3;
            --walk.columnBase;
            printableBefore = 1;
            if (walk.p > walk.last) return false;
            block = lineBlock<padded>(walk.p, limit);
            continue;
        }
        if (ends != 0) {
            const auto n = static_cast<std::ptrdiff_t>(std::countr_zero(ends));
            walk.p += n;
            walk.to += n;
            break;
        }
        printableBefore = printable >> (kDecidedLanes - 1) & 1U;
        walk.p += kDecidedLanes;
        walk.to += kDecidedLanes;
        if (walk.p > walk.last) return false;
        block = lineBlock<padded>(walk.p, limit);
    }
    // Text that passes the width would wrap; the separating spaces take columns too.
    return walk.p - walk.columnBase <= width;
}

// One line from `from` on, up to its LF, in HZ form into `to` (room for kLineRoom bytes), a
// stretch at a time: the end of the HZ form, and in `lf` the line's LF; nullptr when a byte of the
// line is not one the line fast path takes, when ASCII text would wrap, or when the line is
// longer than kLongestLine. Each stretch is found and copied from the same blocks of sixteen
// bytes, stored whole; the byte that ends a stretch begins the next one. Blocks are read whole
// when the line's longest walk stays before limit, else padded: bytes at or after limit read as
// NUL, which ends the walk without a line.
template <bool padded>
char* hzFormOfLine(char* to, const unsigned char* from, const unsigned char* limit,
                   std::ptrdiff_t width, bool& wroteGb, const unsigned char*& lf,
                   const LineEndBytes& lineEnd)
{
    LineWalk walk{from, to, from, from + kLongestLine};
    for (;;) {
        const byte_classes::Block block = lineBlock<padded>(walk.p, limit);
        const unsigned char c = block.first();
        if (c >= 0x80) {
            if (!gbRunOfLine<padded>(walk, block, limit, width, wroteGb, lineEnd)) return nullptr;
        } else if (isIn(ByteClass::PlainOrBlank, c)) {
            if (!asciiOfLine<padded>(walk, block, limit, width)) return nullptr;
        } else if (c == '\n') {
            lf = walk.p;
            return walk.to;
        } else {
            return nullptr; // "~", NUL, control bytes, DEL: tokens the line path does not prove
        }
        if (walk.p > walk.last) return nullptr;
    }
}

// hzFormOfLine near the end of the buffered bytes, a call of its own: inlined beside the other,
// its vector constants would not stay in registers.
[[gnu::noinline]] char* hzFormOfLineNearLimit(char* to, const unsigned char* from,
                                              const unsigned char* limit, std::ptrdiff_t width,
                                              bool& wroteGb, const unsigned char*& lf,
                                              const LineEndBytes& lineEnd)
{
    return hzFormOfLine<true>(to, from, limit, width, wroteGb, lf, lineEnd);
}

// The input hzText takes under one reservation of the output.
constexpr std::ptrdiff_t kHzSegment = std::ptrdiff_t{16} << 10;
constexpr std::ptrdiff_t kLanesAndOne = byte_classes::kLanes + 1;

// Where hzText's walk is: the input, the output (in reserved room), the LF bytes passed, the mode.
struct HzWalk {
    const unsigned char* p;
    char* to;
    long lineFeeds;
    bool gbMode;
};

// HZ text from walk.p on while a block starts before `end`, a block at a time, each stored whole
// (bit 7 set in GB mode) and the output moved by the bytes that count. In ASCII mode, rule 17
// takes the bytes up to the next "~", LF or NUL, then the stop byte its rule; in GB mode, rule 18
// takes HZ pairs up to "~}" (rule 20). Blocks are read whole, or (padded) as blockBefore reads
// them, then with a check at every stop whether it is the limit. True when the walk stopped
// before `end`: at a byte in GB mode that begins no pair and no "~}" (a GB character or an
// error, for the automaton), or at a "~" whose next byte is not read yet.
template <bool padded>
bool walkHz(HzWalk& walk, const unsigned char* end, const unsigned char* limit,
            const OutputBuffer& out)
{
    using byte_classes::Block;
    using byte_classes::kLanes;
    // Only the padded walk reads the limit: a default capture takes it there alone.
    const auto load = [=](const unsigned char* at) {
        if constexpr (padded) return byte_classes::blockBefore(at, limit);
        return Block(at);
    };
    const auto lanesBefore = [](std::uint32_t lanes) {
        return static_cast<std::size_t>(static_cast<unsigned>(std::countr_zero(lanes)));
    };
    const LineEndBytes lineEnd(out);
    const unsigned char* p = walk.p;
    char* to = walk.to;
    long lineFeeds = walk.lineFeeds;
    const auto finish = [&](bool gbMode, bool stopped) {
        walk = HzWalk{p, to, lineFeeds, gbMode};
        return stopped;
    };
    // Rule 18: HZ pairs, bit 7 set, up to "~}" where a pair would begin (rule 20), which ends
    // GB mode; or to a GB character, an error, or bytes not read yet, left to the automaton.
    enum class PairsEnd { Closed, Stopped, End };
    const auto takePairs = [&]() {
        for (;;) {
            if (p >= end) return PairsEnd::End;
            const Block block = load(p);
            block.storeSettingBit7(to);
            const std::uint32_t breaks = pairBreaks<PairKind::Hz>(block);
            if (breaks == 0) {
                p += kLanes;
                to += kLanes;
                continue;
            }
            const std::size_t pairs = lanesBefore(breaks) & ~std::size_t{1};
            p += pairs;
            to += pairs;
            if ((!padded || limit - p >= 2) && p[0] == '~' && p[1] == '}') {
                p += 2;
                return PairsEnd::Closed;
            }
            return PairsEnd::Stopped;
        }
    };
    if (walk.gbMode) {
        const PairsEnd pairsEnd = takePairs();
        if (pairsEnd != PairsEnd::Closed) return finish(true, pairsEnd == PairsEnd::Stopped);
    }
    // Rule 17: bytes up to the next "~", LF or NUL, written unchanged; then the stop byte's rule.
    for (;;) {
        if (p >= end) return finish(false, false);
        const Block block = load(p);
        block.store(to);
        const std::uint32_t stops = block.mask(ByteClass::HzTextStop);
        if (stops == 0) {
            p += kLanes;
            to += kLanes;
            continue;
        }
        const std::size_t text = lanesBefore(stops);
        p += text;
        to += text;
        if (padded && p == limit) return finish(false, false);
        const unsigned char c = *p;
        if (c == '~') {
            // The byte after "~" decides; at the limit it is not read yet.
            if (padded && limit - p < 2) return finish(false, true);
            const unsigned char next = p[1];
            if (next == '{') { // rule 14
                p += 2;
                const PairsEnd pairsEnd = takePairs();
                if (pairsEnd != PairsEnd::Closed)
                    return finish(true, pairsEnd == PairsEnd::Stopped);
            } else if (next == '\n') { // rule 16: a continuation, nothing written
                ++lineFeeds;
                p += 2;
            } else {
                // Rule 15 writes one "~" for "~~"; rule 17 writes a "~" before any other byte,
                // which is then matched on its own.
                *to++ = '~';
                p += next == '~' ? 2 : 1;
            }
        } else if (c == '\n') { // rule 17 on LF: the line end
            to = lineEnd.at(to);
            ++lineFeeds;
            ++p;
        } else { // rule 17 on NUL: nothing
            ++p;
        }
    }
}

} // namespace

Taken gbToHzLines(RunContext& run, const unsigned char* from, const unsigned char* limit)
{
    WriterState& s = run.state;
    Taken taken{from, 0, false, StartCondition::GB_INPUT};
    // At a line start the writer is at the indentation with no word pending and no stretch open;
    // the line is written without a wrap when its columns (a byte each: two per GB character)
    // fit between the indentation and the width.
    if (s.column != 0 || s.indent != 0 || s.wordPending != 0 || s.hzShift == -1) return taken;
    const std::ptrdiff_t width = s.width;
    if (width < 0) return taken;
    const unsigned char* p = from;
    bool wroteGb = false;
    const LineEndBytes lineEnd(run.out);
    // Lines go to the walk of whole windows, and those it leaves (and those near the limit) to
    // the walk a stretch at a time.
    const auto windows = activeWindowWalks().gbLines;
    const unsigned char* const windowsBound = limit - p > kWindowReach ? limit - kWindowReach : p;
    const bool crlf = run.out.crlfLineEnds();
    // Lines go into one reservation while the longest line's HZ form and its line end fit.
    char* start = run.out.reserve(kLinesRoom);
    char* to = start;
    for (;;) {
        if (static_cast<std::size_t>(start + kLinesRoom - to) < kLineRoom + 2) {
            run.out.commit(static_cast<std::size_t>(to - start));
            start = to = run.out.reserve(kLinesRoom);
        }
        if (p < windowsBound) {
            const GbLinesTaken lines =
                windows(GbLinesJob{p, windowsBound, to, start + kLinesRoom, width, crlf});
            p = lines.end;
            to = lines.to;
            taken.lineFeeds += lines.lines;
            wroteGb = wroteGb || lines.wroteGb;
            if (lines.roomFull) continue;
        }
        const unsigned char* lf = nullptr;
        char* const end =
            limit - p > kLongestLine + static_cast<std::ptrdiff_t>(byte_classes::kLanes)
                ? hzFormOfLine<false>(to, p, limit, width, wroteGb, lf, lineEnd)
                : hzFormOfLineNearLimit(to, p, limit, width, wroteGb, lf, lineEnd);
        if (end == nullptr) break;
        to = lineEnd.at(end); // rule 13: lineBreak, the stretch already closed
        p = lf + 1;
        ++taken.lineFeeds;
    }
    run.out.commit(static_cast<std::size_t>(to - start));
    if (p == from) return taken;
    // What the last line's lineBreak leaves; a stretch opened and closed leaves hzShift 1.
    s.column = s.indent;
    s.atSpace = 1;
    s.wordPending = 0;
    if (wroteGb) s.hzShift = 1;
    taken.end = p;
    taken.endsLine = true;
    return taken;
}

Taken hzText(RunContext& run, const unsigned char* from, const unsigned char* limit,
             StartCondition condition)
{
    OutputBuffer& out = run.out;
    HzWalk walk{from, nullptr, 0, condition == StartCondition::HZ_GB};
    // Whole windows first, up to where a window's reach ends; the rest a block at a time as below.
    const auto windows = activeWindowWalks().hzText;
    if (limit - from > kWindowReach) {
        const unsigned char* const bound = limit - kWindowReach;
        for (;;) {
            char* const start = out.reserve(OutputBuffer::kMaxReserve);
            const HzTextTaken t =
                windows(HzTextJob{walk.p, bound, start, start + OutputBuffer::kMaxReserve,
                                  walk.gbMode, out.crlfLineEnds()});
            out.commit(static_cast<std::size_t>(t.to - start));
            walk.p = t.end;
            walk.lineFeeds += t.lineFeeds;
            walk.gbMode = t.gbMode;
            if (t.why == HzTextEnd::Stopped) {
                const unsigned char* const p = walk.p;
                return Taken{p, walk.lineFeeds, p != from && p[-1] == '\n', StartCondition::HZ_GB};
            }
            if (t.why == HzTextEnd::Bound) break;
        }
    }
    // Blocks read straight from the input up to the last whole block that leaves a byte after
    // it, so that the byte after a "~" is always there; the rest through padded blocks.
    const unsigned char* const lastWhole =
        limit - from > kLanesAndOne ? limit - kLanesAndOne : from;
    for (;;) {
        const bool whole = walk.p < lastWhole;
        const unsigned char* const end = whole ? std::min(lastWhole, walk.p + kHzSegment) : limit;
        if (walk.p >= end) break;
        // No input byte writes more than two (an LF, as CR LF), and a block stored whole may
        // reach sixteen bytes past what is kept: one reservation covers a segment.
        const auto segment = static_cast<std::size_t>(end - walk.p) + kLanesAndOne;
        char* const start = out.reserve(2 * segment + byte_classes::kLanes);
        walk.to = start;
        const bool stopped =
            whole ? walkHz<false>(walk, end, limit, out) : walkHz<true>(walk, end, limit, out);
        out.commit(static_cast<std::size_t>(walk.to - start));
        if (stopped || !whole) break;
    }
    const unsigned char* const p = walk.p;
    return Taken{p, walk.lineFeeds, p != from && p[-1] == '\n',
                 walk.gbMode ? StartCondition::HZ_GB : StartCondition::HZ_ASCII};
}

} // namespace tesselin::fast_paths
