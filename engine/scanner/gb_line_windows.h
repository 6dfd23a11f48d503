#pragma once
// GB -> HZ for whole lines, sixty-four bytes of input at a time, for the lines whose HZ form needs
// no wrap: every byte a GB character's (two bytes with bit 7 set: GB_LEAD, then GB_TRAIL's high
// part), a printable byte but "~", a blank or the LF, and the line's columns (a byte each,
// and the space put into each printable stretch of two that the rules cut apart) within the
// width. The HZ form of such a line is the line with bit 7 cleared and bytes put in at four kinds
// of place: "~{" before a GB run, "~}" after it, a space between the two bytes of a cut stretch,
// and the line end's CR before the LF. A window's classes are masks of 64 bits; the places are
// taken one by one from the masks, each with the same work and no branch on its kind, so the
// walk pays no mispredicted branch at every stretch of text, as a walk a stretch at a time does.
//
// A line it cannot prove it leaves whole (with what it wrote of it) to the caller's token walk,
// which writes through the rules' actions. The walk is compiled once per instruction set (the Lanes
// type: the window classifier and the copy that clears bit 7; see classifier.h), in translation
// units built with different flags, so it calls no inline function of other headers, only builtins:
// a copy of such a function built for the wider set could be the one the linker keeps for every
// caller.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/window_classes.h"

namespace tesselin::fast_paths {

// What gbLinesInWindows is given: lines from `from` on, windows started only before `bound`
// (where 128 bytes and one more can be read: a window and the copy of its last stretch), output
// from `to` on with room up to `roomEnd`.
struct GbLinesJob {
    const unsigned char* from;
    const unsigned char* bound;
    char* to;
    char* roomEnd;
    std::ptrdiff_t width;
    bool crlf;
};

// What it took: whole lines up to `end`, their HZ form up to `to`; `roomFull` when it stopped for
// the end of the room (rather than at a line it cannot prove or one that reaches the bound).
struct GbLinesTaken {
    const unsigned char* end;
    char* to;
    long lines;
    bool wroteGb;
    bool roomFull;
};

// The longest line taken: a line's HZ form must fit in the room, to which the walk goes back
// when it refuses the line. Longer ones are the token walk's.
constexpr std::ptrdiff_t kWindowLongestLine = 1024;
// Input a window reads from its start: the window, the copy of a stretch from its last byte, and
// the byte after the window.
constexpr std::ptrdiff_t kWindowReach = 129;
// Output a window may write: 64 bytes, at most three put in at each of its places, and the copy
// of 64 bytes from its last place.
constexpr std::ptrdiff_t kWindowRoom = 64 * 3 + 2 * 64;

// Internal to each file that builds the walk, so that no two builds of it are shared.
namespace window_walk {
namespace {

constexpr std::uint64_t kEven = 0x5555555555555555U;

inline constexpr bool isPlainByte(unsigned char b)
{
    return b >= byte_ranges::kPlain.first && b <= byte_ranges::kPlain.last;
}

// Bits 0 to n - 1 (n <= 64).
inline constexpr std::uint64_t below(unsigned n)
{
    // Without a branch: for n = 64 the shift is by 0 and bit 6 of n sets every bit.
    return ((std::uint64_t{1} << (n & 63U)) - 1) | (std::uint64_t{0} - (n >> 6));
}

// What a window passes to the next one of the same line.
struct Carry {
    std::uint64_t high = 0;    // the last byte was high (bit 0)
    std::uint64_t leadAt0 = 0; // and a second byte: the next high byte is a lead (bit 0)
    std::uint64_t plain = 0;   // the last byte was plain (bit 0)
    std::uint64_t plain2 = 0;  // the last two bytes' plain bits (bits 0 and 1)
    std::uint64_t alnum = 0;   // the last byte was a letter or digit (bit 0)
};

// The bytes put in at a place, by whether the byte before it is high (bit 8) and the byte at it:
// "~{" before a high byte after a low one, "~}" after a high byte (then the CR of a line end
// before an LF), the CR alone before an LF after a low byte, and before other bytes the space of
// a cut stretch (the only other place). In each entry, the bytes (up to four, stored at once)
// and their count in bits 32 and up.
struct Insertions {
    std::uint64_t entry[512];
    constexpr explicit Insertions(bool crlf) : entry{}
    {
        const std::uint64_t cr = crlf ? 1 : 0;
        for (unsigned i = 0; i < 512; ++i) {
            const bool highBefore = i >= 256;
            const unsigned b = i & 0xFFU;
            std::uint64_t bytes = 0;
            std::uint64_t n = 0;
            if (b >= byte_ranges::kBit7) {
                bytes = '~' | '{' << 8;
                n = highBefore ? 0 : 2; // after a high byte no place: no bytes
            } else if (highBefore) {
                bytes = '~' | '}' << 8 | std::uint64_t{'\r'} << 16;
                n = 2 + (b == '\n' ? cr : 0);
            } else if (b == '\n') {
                bytes = '\r';
                n = cr;
            } else {
                bytes = ' ';
                n = 1;
            }
            entry[i] = bytes | n << 32;
        }
    }
};
inline constexpr Insertions kCrLfInsertions(true);
inline constexpr Insertions kLfInsertions(false);

// The places of a window at which its HZ form puts bytes in, and the bytes the walk refuses, as
// masks of the window's bytes.
struct Places {
    std::uint64_t highBefore; // the byte before is high
    std::uint64_t starts;     // a GB run begins
    std::uint64_t ends;       // a GB run ended at the byte before
    std::uint64_t cuts;       // the second byte of a printable stretch of two cut apart
    std::uint64_t leads;      // the first byte of a GB character
    std::uint64_t bad;        // a byte the walk does not take
};

// GB runs: maximal runs of high bytes, read as characters from their first byte (or, for a run
// from the window before, from its parity); a run from an even place takes the even places as
// leads. Adding a run's first bit carries through the run. Printable stretches of exactly two,
// marked at their second byte; those not of two letters or digits are cut.
inline Places placesOf(const WindowClasses& c, unsigned char after, const Carry& carry)
{
    Places pl{};
    pl.highBefore = c.high << 1 | carry.high;
    pl.starts = c.high & ~pl.highBefore;
    const std::uint64_t evenStarts = (pl.starts & kEven) | (carry.leadAt0 & c.high & 1U);
    const std::uint64_t evenRuns = c.high & ~(c.high + evenStarts);
    pl.leads = (evenRuns & kEven) | (c.high & ~evenRuns & ~kEven);
    const std::uint64_t highAfter = c.high >> 1 | std::uint64_t{after >= byte_ranges::kBit7} << 63;
    pl.ends = ~c.high & pl.highBefore;
    pl.bad = ~c.allowed | (c.high & ~c.okTrail) | (pl.leads & ~c.okLead) | (pl.leads & ~highAfter);
    const std::uint64_t plainBefore = c.plain << 1 | carry.plain;
    const std::uint64_t plainBefore2 = c.plain << 2 | carry.plain2;
    const std::uint64_t plainAfter = c.plain >> 1 | std::uint64_t{isPlainByte(after)} << 63;
    const std::uint64_t alnumBefore = c.alnum << 1 | carry.alnum;
    pl.cuts = c.plain & plainBefore & ~plainBefore2 & ~plainAfter & ~(c.alnum & alnumBefore);
    return pl;
}

inline Carry carryAfter(const WindowClasses& c, const Places& pl)
{
    Carry next;
    next.high = c.high >> 63;
    next.leadAt0 = next.high & ~(pl.leads >> 63);
    next.plain = c.plain >> 63;
    next.plain2 = c.plain >> 62;
    next.alnum = c.alnum >> 63;
    return next;
}

// The line the walk is on: its start, where its HZ form begins, and what it holds so far.
struct OpenLine {
    const unsigned char* start;
    char* out;
    long cuts; // cut stretches
    bool gb;   // a GB run
};

// Whether every line of the window fits: the one that ends in it first, begun here or before,
// within the width and the longest line; those after it, shorter than a window, within the width
// when it has room for a window and all its cut stretches. (Both ways are worked out, for a
// choice without a branch.)
inline bool windowFits(const WindowClasses& c, const Places& pl, const unsigned char* w,
                       const OpenLine& line, std::ptrdiff_t width)
{
    const auto first = static_cast<unsigned>(__builtin_ctzll(c.lf | std::uint64_t{1} << 63));
    const std::ptrdiff_t firstLength = w + first - line.start;
    const bool firstFits =
        firstLength + line.cuts + __builtin_popcountll(pl.cuts & below(first)) <= width &&
        firstLength <= kWindowLongestLine &&
        ((c.lf & (c.lf - 1)) == 0 || width >= 64 + __builtin_popcountll(pl.cuts));
    const bool goesOnFits = w + 64 - line.start <= kWindowLongestLine;
    return c.lf != 0 ? firstFits : goesOnFits;
}

// What the walk takes of a window: its places up to `places` (all 64, or those of the lines
// before the one it refuses).
struct WindowTake {
    unsigned places;
    bool refused;
};

// Line by line: each within the width and the longest line, up to the first that is not or
// that holds a refused byte.
inline WindowTake linesThatFit(const WindowClasses& c, const Places& pl, const unsigned char* w,
                               const OpenLine& line, std::ptrdiff_t width)
{
    const std::uint64_t good =
        pl.bad != 0 ? below(static_cast<unsigned>(__builtin_ctzll(pl.bad))) : ~std::uint64_t{0};
    const unsigned char* start = line.start;
    long cutsBefore = line.cuts;
    unsigned from = 0;
    bool refused = pl.bad != 0;
    for (std::uint64_t lfs = c.lf & good; lfs != 0; lfs &= lfs - 1) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(lfs));
        const std::ptrdiff_t length = w + at - start;
        const std::ptrdiff_t columns =
            length + cutsBefore + __builtin_popcountll(pl.cuts & below(at) & ~below(from));
        if (columns > width || length > kWindowLongestLine) {
            refused = true;
            break;
        }
        start = w + at + 1;
        cutsBefore = 0;
        from = at + 1;
    }
    if (w + 64 - start > kWindowLongestLine) refused = true;
    return WindowTake{refused ? from : 64, refused};
}

// The HZ form of the window's bytes before `take` at out, each place after the copy of the
// bytes up to it: the byte i goes to out + i + the bytes put in before it. Its end.
template <class Lanes>
inline char* windowHzForm(char* out, const unsigned char* w, const Places& pl, std::uint64_t lf,
                          unsigned take, const Insertions& insertions)
{
    std::ptrdiff_t copied = 0; // bytes of the window copied
    std::ptrdiff_t added = 0;  // bytes put in
    for (std::uint64_t places = (pl.starts | pl.ends | pl.cuts | lf) & below(take); places != 0;
         places &= places - 1) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(places));
        Lanes::storeCleared64(out + copied + added, w + copied);
        copied = at;
        const std::uint64_t entry =
            insertions.entry[(pl.highBefore >> at & 1U) << 8 | static_cast<unsigned>(w[at])];
        const auto bytes = static_cast<std::uint32_t>(entry);
        std::memcpy(out + copied + added, &bytes, sizeof bytes);
        added += static_cast<std::ptrdiff_t>(entry >> 32);
    }
    Lanes::storeCleared64(out + copied + added, w + copied);
    return out + take + added;
}

// The lines that ended in the window's bytes before `take` (their LFs `lfs`) are taken; the last
// one goes on (from the window's start when none ended), its HZ form ending at out. Worked out
// without a branch on whether one ended.
inline void passLines(const Places& pl, std::uint64_t lfs, unsigned take, const unsigned char* w,
                      char* out, OpenLine& line, GbLinesTaken& taken)
{
    const bool ended = lfs != 0;
    const unsigned next = ended ? static_cast<unsigned>(64 - __builtin_clzll(lfs | 1U)) : 0;
    const std::uint64_t tail = below(take) & ~below(next); // the last line's part in the window
    taken.lines += __builtin_popcountll(lfs);
    taken.wroteGb = taken.wroteGb || (ended && (line.gb || (pl.starts & below(next)) != 0));
    line.gb = (pl.starts & tail) != 0 || (!ended && line.gb);
    line.cuts = __builtin_popcountll(pl.cuts & tail) + (ended ? 0 : line.cuts);
    line.start = ended ? w + next : line.start;
    // The tail's HZ form: its bytes, "~{" and "~}" around its GB runs, its cut spaces.
    char* const tailOut = out - (take - next) -
                          std::ptrdiff_t{2} * __builtin_popcountll((pl.starts | pl.ends) & tail) -
                          __builtin_popcountll(pl.cuts & tail);
    line.out = ended ? tailOut : line.out;
}

} // namespace
} // namespace window_walk

// Windows follow each other sixty-four bytes apart, lines or not; a window passes on the state of
// its last line (begun in it or before), and that line's start and where its HZ form begins, to
// which the walk goes back when the line proves to be one it cannot take.
template <class Lanes> GbLinesTaken gbLinesInWindows(const GbLinesJob& job)
{
    using namespace window_walk;
    const Insertions& insertions = job.crlf ? kCrLfInsertions : kLfInsertions;
    GbLinesTaken taken{job.from, job.to, 0, false, false};
    OpenLine line{job.from, job.to, 0, false};
    char* out = job.to;
    Carry carry;
    for (const unsigned char* w = job.from; w < job.bound; w += 64) {
        if (job.roomEnd - out < kWindowRoom) {
            taken.roomFull = true;
            break;
        }
        WindowClasses c;
        Lanes::classify(w, c);
        const Places pl = placesOf(c, w[64], carry);
        const WindowTake take = pl.bad == 0 && windowFits(c, pl, w, line, job.width)
                                    ? WindowTake{64, false}
                                    : linesThatFit(c, pl, w, line, job.width);
        const std::uint64_t lfs = c.lf & below(take.places);
        out = windowHzForm<Lanes>(out, w, pl, c.lf, take.places, insertions);
        passLines(pl, lfs, take.places, w, out, line, taken);
        if (take.refused) break;
        carry = carryAfter(c, pl);
    }
    taken.end = line.start;
    taken.to = line.out;
    return taken;
}

} // namespace tesselin::fast_paths
