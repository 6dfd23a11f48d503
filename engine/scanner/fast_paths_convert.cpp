// The fast paths of GB -> HZ and HZ -> GB (engine/scanner/fast_paths.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"

namespace tesselin::fast_paths {

namespace {

// The widest line gbToHzLines takes: its HZ form, at most three bytes a byte, is written into one
// reservation of the output.
constexpr std::int32_t kWidestLine = 4096;

// One line from `from` on, up to its LF, in HZ form into `to` (room for lineRoom(room) bytes), a
// stretch at a time: the end of the HZ form, and in `lf` the line's LF; nullptr when a byte of the
// line is not one the line fast path takes, or the line has more than `room` columns. Each
// stretch is found and copied from the same blocks of sixteen bytes, stored whole; the byte that
// ends a stretch begins the next one. Blocks are read whole when the line's longest walk stays
// before limit, else padded: bytes at or after limit read as NUL, which ends the walk without a
// line.
template <bool padded>
char* hzFormOfLine(char* to, const unsigned char* from, const unsigned char* limit,
                   std::ptrdiff_t room, bool& wroteGb, const unsigned char*& lf)
{
    using byte_classes::Block;
    using byte_classes::kLanes;
    constexpr std::uint32_t kAll = (1U << kLanes) - 1;
    // Lanes a block may decide the cut of a printable stretch of two for when the text goes on
    // after it: lane i needs lanes i - 1 to i + 2.
    constexpr std::uint32_t kDecided = kAll >> 2;
    constexpr std::ptrdiff_t kDecidedLanes = kLanes - 2;
    const auto load = [limit](const unsigned char* at) {
        if constexpr (padded) return byte_classes::blockBefore(at, limit);
        return Block(at);
    };
    const unsigned char* p = from;
    const unsigned char* const last = from + room; // where the line's LF may be at the latest
    std::ptrdiff_t separators = 0;
    for (;;) {
        Block block = load(p);
        const unsigned char c = block.first();
        if (c >= 0x80) {
            // Rule 10: GB_CHAR+, written by putGb as "~{", the pairs with bit 7 cleared; the
            // next token (an ASCII word, a blank or the LF) closes the stretch first.
            to[0] = '~';
            to[1] = '{';
            to += 2;
            const unsigned char* const run = p;
            for (;;) {
                block.storeClearingBit7(to);
                const std::uint32_t breaks = pairBreaks<PairKind::Gb>(block);
                if (breaks != 0) {
                    const std::ptrdiff_t pairs = wholePairs(breaks);
                    p += pairs;
                    to += pairs;
                    break;
                }
                p += kLanes;
                to += kLanes;
                if (p > last) return nullptr;
                block = load(p);
            }
            if (p == run) return nullptr; // a byte that is no GB character: a token of its own
            to[0] = '~';
            to[1] = '}';
            to += 2;
            wroteGb = true;
        } else if (isIn(ByteClass::PlainOrBlank, c)) {
            // Rules 11 and 12: printable stretches without "~" (which would be doubled) and
            // blanks, written unchanged. A printable stretch is one token when it is three or more
            // bytes, one byte, or two letters and digits; other stretches of two bytes are two
            // tokens (a word of one letter or digit and a byte of rule 12, or two such bytes),
            // which putWord separates by a space. A blank neither asks for nor leaves one.
            std::uint32_t printableBefore = 0; // the byte before the block, in lane 0
            for (;;) {
                block.store(to);
                const std::uint32_t ends = ~block.mask(ByteClass::PlainOrBlank) & kAll;
                const std::uint32_t text = ends != 0 ? (ends & (0U - ends)) - 1U : kAll;
                const std::uint32_t printable = block.mask(ByteClass::PlainText) & text;
                std::uint32_t twos = printable & (printable >> 1) & ~(printable >> 2) &
                                     ~((printable << 1) | printableBefore);
                if (ends == 0) twos &= kDecided;
                if (twos != 0) {
                    const std::uint32_t alnum = block.mask(ByteClass::Alnum);
                    const std::uint32_t cut = twos & ~(alnum & (alnum >> 1));
                    if (cut != 0) {
                        const auto at = static_cast<std::ptrdiff_t>(std::countr_zero(cut));
                        to[at + 1] = ' ';
                        to[at + 2] = static_cast<char>(p[at + 1]);
                        p += at + 2;
                        to += at + 3;
                        ++separators;
                        printableBefore = 1;
                        if (p > last) return nullptr;
                        block = load(p);
                        continue;
                    }
                }
                if (ends != 0) {
                    const auto n = static_cast<std::ptrdiff_t>(std::countr_zero(ends));
                    p += n;
                    to += n;
                    break;
                }
                printableBefore = printable >> (kDecidedLanes - 1) & 1U;
                p += kDecidedLanes;
                to += kDecidedLanes;
                if (p > last) return nullptr;
                block = load(p);
            }
        } else if (c == '\n') {
            // The separating spaces take columns too: with them the line must still fit.
            if (p + separators > last) return nullptr;
            lf = p;
            return to;
        } else {
            return nullptr; // "~", NUL, control bytes, DEL: tokens the line path does not prove
        }
        if (p > last) return nullptr;
    }
}

// The room hzFormOfLine needs: at most three bytes a byte (a GB character between two printable
// bytes) of a line that a block may pass by sixteen bytes, and a block's store after them.
constexpr std::size_t lineRoom(std::int32_t room)
{
    return 3 * (static_cast<std::size_t>(room) + byte_classes::kLanes) + byte_classes::kLanes;
}

// The output gbToHzLines reserves at once, for as many lines as fit.
constexpr std::size_t kLinesRoom = std::size_t{32} << 10;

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
    const auto load = [limit](const unsigned char* at) {
        if constexpr (padded) return byte_classes::blockBefore(at, limit);
        return Block(at);
    };
    const auto lanesBefore = [](std::uint32_t lanes) {
        return static_cast<std::size_t>(static_cast<unsigned>(std::countr_zero(lanes)));
    };
    // The line end's bytes, taken out of the loop: a local copy the stores cannot change.
    char lineEnd[2];
    const std::ptrdiff_t lineEndSize = out.lineEndAt(lineEnd) - lineEnd;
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
            std::memcpy(to, lineEnd, 2);
            to += lineEndSize;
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
    const std::int32_t room = s.width - s.column;
    if (room < 0 || room > kWidestLine) return taken;
    // Lines go into one reservation while the longest line's HZ form and its line end fit.
    const std::size_t needed = lineRoom(room) + 2;
    const unsigned char* p = from;
    bool wroteGb = false;
    char* start = run.out.reserve(kLinesRoom);
    char* to = start;
    for (;;) {
        if (static_cast<std::size_t>(start + kLinesRoom - to) < needed) {
            run.out.commit(static_cast<std::size_t>(to - start));
            start = to = run.out.reserve(kLinesRoom);
        }
        const unsigned char* lf = nullptr;
        char* const end = limit - p > room + static_cast<std::ptrdiff_t>(byte_classes::kLanes)
                              ? hzFormOfLine<false>(to, p, limit, room, wroteGb, lf)
                              : hzFormOfLine<true>(to, p, limit, room, wroteGb, lf);
        if (end == nullptr) break;
        to = run.out.lineEndAt(end); // rule 13: lineBreak, the stretch already closed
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
