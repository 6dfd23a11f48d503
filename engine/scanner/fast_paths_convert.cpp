// The fast paths of GB -> HZ and HZ -> GB (engine/scanner/fast_paths.h).
#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"

namespace tesselin::fast_paths {

namespace {

// The widest line gbToHzLines takes: its HZ form, at most three bytes a byte, is written into one
// reservation of the output.
constexpr std::int32_t kWidestLine = 4096;

// One line from `from` on, up to its LF, in HZ form into `to` (room for 3 * (room + 16) + 16
// bytes), a stretch at a time: the end of the HZ form, and in `lf` the line's LF; nullptr when a
// byte of the line is not one the line fast path takes, or the line has more than `room` bytes.
// Each stretch is found and copied from the same block of sixteen bytes, stored whole; the byte
// that ends a stretch begins the next one. Bytes at or after limit read as NUL, which ends the
// walk without a line.
char* hzFormOfLine(char* to, const unsigned char* from, const unsigned char* limit,
                   std::ptrdiff_t room, bool& wroteGb, const unsigned char*& lf)
{
    using byte_classes::Block;
    using byte_classes::blockBefore;
    using byte_classes::kLanes;
    constexpr std::uint32_t kAll = (1U << kLanes) - 1;
    const unsigned char* p = from;
    const unsigned char* const last = from + room; // where the line's LF may be at the latest
    std::ptrdiff_t separators = 0;
    for (;;) {
        Block block = blockBefore(p, limit);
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
                block = blockBefore(p, limit);
            }
            if (p == run) return nullptr; // a byte that is no GB character: a token of its own
            to[0] = '~';
            to[1] = '}';
            to += 2;
            wroteGb = true;
        } else if (isIn(ByteClass::PlainText, c)) {
            // Rules 11 and 12: a printable stretch without "~" (which would be doubled), written
            // unchanged when it is one token: three or more bytes, one byte, or two letters and
            // digits. Other stretches of two bytes are two tokens (a word of one letter or digit
            // and a byte of rule 12, or two such bytes), which putWord separates by a space.
            const unsigned char* const stretch = p;
            for (;;) {
                block.store(to);
                const std::uint32_t ends = ~block.mask(ByteClass::PlainText) & kAll;
                if (ends != 0) {
                    const auto n = static_cast<std::ptrdiff_t>(std::countr_zero(ends));
                    p += n;
                    to += n;
                    break;
                }
                p += kLanes;
                to += kLanes;
                if (p > last) return nullptr;
                block = blockBefore(p, limit);
            }
            if (p - stretch == 2 && !shortStretchIsOneWord(stretch, p)) {
                to[-1] = ' ';
                to[0] = static_cast<char>(stretch[1]);
                ++to;
                ++separators;
            }
        } else if (isIn(ByteClass::Blank, c)) {
            // Rule 12: each blank (a run of spaces at once) written unchanged; a blank neither
            // asks for nor leaves a separating space.
            for (;;) {
                block.store(to);
                const std::uint32_t ends = ~block.mask(ByteClass::Blank) & kAll;
                if (ends != 0) {
                    const auto n = static_cast<std::ptrdiff_t>(std::countr_zero(ends));
                    p += n;
                    to += n;
                    break;
                }
                p += kLanes;
                to += kLanes;
                if (p > last) return nullptr;
                block = blockBefore(p, limit);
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
    const unsigned char* p = walk.p;
    char* to = walk.to;
    long lineFeeds = walk.lineFeeds;
    bool gbMode = walk.gbMode;
    bool stopped = false;
    while (p < end) {
        Block block = padded ? byte_classes::blockBefore(p, limit) : Block(p);
        if (gbMode) {
            block.storeSettingBit7(to);
            const std::uint32_t breaks = pairBreaks<PairKind::Hz>(block);
            if (breaks == 0) {
                p += kLanes;
                to += kLanes;
                continue;
            }
            const std::ptrdiff_t pairs = wholePairs(breaks);
            p += pairs;
            to += pairs;
            if ((!padded || limit - p >= 2) && p[0] == '~' && p[1] == '}') { // rule 20
                gbMode = false;
                p += 2;
                continue;
            }
            stopped = true;
            break;
        }
        block.store(to);
        const std::uint32_t stops = block.mask(ByteClass::HzTextStop);
        if (stops == 0) {
            p += kLanes;
            to += kLanes;
            continue;
        }
        const auto text = static_cast<std::ptrdiff_t>(std::countr_zero(stops));
        p += text;
        to += text;
        if (padded && p == limit) break;
        const unsigned char c = *p;
        if (c == '~') {
            if (padded && limit - p < 2) { // the byte after "~" decides, and it is not read yet
                stopped = true;
                break;
            }
            const unsigned char next = p[1];
            if (next == '{') { // rule 14
                gbMode = true;
                p += 2;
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
            to = out.lineEndAt(to);
            ++lineFeeds;
            ++p;
        } else { // rule 17 on NUL: nothing
            ++p;
        }
    }
    walk = HzWalk{p, to, lineFeeds, gbMode};
    return stopped;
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
    // A line's HZ form takes at most three bytes a byte (a GB character between two printable
    // bytes) and the line end; a walk may store a block past the last byte it keeps.
    const std::size_t lineRoom = 3 * (static_cast<std::size_t>(room) + 16) + 16 + 2;
    const unsigned char* p = from;
    bool wroteGb = false;
    for (;;) {
        char* const to = run.out.reserve(lineRoom);
        const unsigned char* lf = nullptr;
        char* const end = hzFormOfLine(to, p, limit, room, wroteGb, lf);
        if (end == nullptr) break;
        // Rule 13: lineBreak, the stretch already closed.
        run.out.commit(static_cast<std::size_t>(run.out.lineEndAt(end) - to));
        p = lf + 1;
        ++taken.lineFeeds;
    }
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
