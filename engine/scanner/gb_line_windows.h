#pragma once
// GB -> HZ for whole lines, sixty-four bytes of input at a time, for the lines whose HZ form needs
// no wrap: every byte a GB character's (two bytes with bit 7 set: a lead 0xA1-0xF7, a second byte
// 0xA1-0xFE), a printable byte but "~", a blank or the LF, and the line's columns (a byte each,
// and the space put into each printable stretch of two that the rules cut apart) within the
// width. The HZ form of such a line is the line with bit 7 cleared and bytes put in at four kinds
// of place: "~{" before a GB run, "~}" after it, a space between the two bytes of a cut stretch,
// and the line end's CR before the LF. A window's classes are masks of 64 bits; the places are
// taken one by one from the masks, each with the same work and no branch on its kind, so the
// walk pays no mispredicted branch at every stretch of text, as a walk a stretch at a time does.
//
// A line it cannot prove it leaves whole (with what it wrote of it) to the caller's walk a stretch
// at a time, which also wraps GB text. The walk is compiled once per instruction set (the Lanes
// type: the window's classes and the copy that clears bit 7), in translation units built with
// different flags, so it calls no inline function of other headers, only builtins: a copy of
// such a function built for the wider set could be the one the linker keeps for every caller.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tesselin::fast_paths {

// The classes of the 64 bytes of a window, bit i for byte i.
struct WindowClasses {
    std::uint64_t high;    // 0x80-0xFF
    std::uint64_t lf;      // LF
    std::uint64_t plain;   // 0x21-0x7D: printable but "~"
    std::uint64_t allowed; // 0x09-0x0D, 0x20-0x7D, 0x80-0xFF: no byte that refuses the line
    std::uint64_t okLead;  // 0xA1-0xF7
    std::uint64_t okTrail; // 0xA1-0xFE
};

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

// The longest line taken, as the walk a stretch at a time: longer ones are the automaton's.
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

inline constexpr bool isAlnumByte(unsigned char b)
{
    return (b >= '0' && b <= '9') || ((b | 0x20U) >= 'a' && (b | 0x20U) <= 'z');
}
inline constexpr bool isPlainByte(unsigned char b)
{
    return b >= 0x21 && b <= 0x7D;
}

// Bits 0 to n - 1 (n <= 64).
inline constexpr std::uint64_t below(unsigned n)
{
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// What a window passes to the next one of the same line.
struct Carry {
    std::uint64_t high = 0;    // the last byte was high (bit 0)
    std::uint64_t leadAt0 = 0; // and a second byte: the next high byte is a lead (bit 0)
    std::uint64_t plain = 0;   // the last byte was plain (bit 0)
    std::uint64_t plain2 = 0;  // the last two bytes' plain bits (bits 0 and 1)
};

// The bytes put in at a place, by its kind: bit 0 a GB run starts there, bit 1 one ended before
// it, bit 2 it is the LF; none of them, a cut stretch's space. In each entry, the bytes (up to
// four, stored at once) and their count in bits 32 and up.
struct Insertions {
    std::uint64_t entry[8];
    explicit Insertions(bool crlf)
    {
        const auto make = [](const char* bytes, std::uint64_t n) {
            std::uint32_t v = 0;
            std::memcpy(&v, bytes, n);
            return v | n << 32;
        };
        const std::uint64_t cr = crlf ? 1 : 0;
        entry[0] = make(" ", 1);
        entry[1] = make("~{", 2);
        entry[2] = make("~}", 2);
        entry[3] = 0; // no place is both
        entry[4] = make("\r", cr);
        entry[5] = 0;
        entry[6] = make("~}\r", 2 + cr);
        entry[7] = 0;
    }
};

} // namespace
} // namespace window_walk

#if defined(__x86_64__) || defined(_M_X64)
#define TESSELIN_GB_LINE_WINDOWS 1
// The walk and a window's classes with SSE2 (gb_line_windows_sse2.cpp) and AVX2
// (gb_line_windows_avx2.cpp, to be called only where avx2Runs()).
GbLinesTaken gbLinesSse2(const GbLinesJob& job);
void windowClassesSse2(const unsigned char* p, WindowClasses& c);
GbLinesTaken gbLinesAvx2(const GbLinesJob& job);
void windowClassesAvx2(const unsigned char* p, WindowClasses& c);
// Whether this processor runs the AVX2 walk (AVX2 and the bit instructions it is built with);
// in gb_line_windows_sse2.cpp, built for every x86-64 processor.
bool avx2Runs();
#endif

// Windows follow each other sixty-four bytes apart, lines or not; a window passes on the state of
// its last line (begun in it or before), and that line's start and where its HZ form begins, to
// which the walk goes back when the line proves to be one it cannot take.
template <class Lanes> GbLinesTaken gbLinesInWindows(const GbLinesJob& job)
{
    using namespace window_walk;
    const Insertions insertions(job.crlf);
    const unsigned char* w = job.from; // the window
    const unsigned char* lineStart = job.from;
    char* out = job.to;
    char* lineOut = out; // where lineStart's HZ form begins
    long lines = 0;
    bool wroteGb = false;
    bool lineGb = false; // a GB run in the line so far
    long lineCuts = 0;   // cut stretches in the line so far
    Carry carry;
    for (;;) {
        if (w >= job.bound) break;
        if (job.roomEnd - out < kWindowRoom) {
            return GbLinesTaken{lineStart, lineOut, lines, wroteGb, true};
        }
        WindowClasses c;
        Lanes::classify(w, c);
        const unsigned char after = w[64];
        // GB runs: maximal runs of high bytes, read as characters from their first byte (or,
        // for a run from the window before, from its parity); a run from an even place takes
        // the even places as leads. Adding a run's first bit carries through the run.
        const std::uint64_t highBefore = c.high << 1 | carry.high;
        const std::uint64_t starts = c.high & ~highBefore;
        const std::uint64_t evenStarts = (starts & kEven) | (carry.leadAt0 & c.high & 1U);
        const std::uint64_t evenRuns = c.high & ~(c.high + evenStarts);
        const std::uint64_t leads = (evenRuns & kEven) | (c.high & ~evenRuns & ~kEven);
        const std::uint64_t highAfter = c.high >> 1 | std::uint64_t{after >= 0x80} << 63;
        const std::uint64_t ends = ~c.high & highBefore;
        const std::uint64_t bad =
            ~c.allowed | (c.high & ~c.okTrail) | (leads & ~c.okLead) | (leads & ~highAfter);
        // Printable stretches of exactly two, marked at their second byte; those not of two
        // letters or digits are cut (rare: looked up one by one).
        const std::uint64_t plainBefore = c.plain << 1 | carry.plain;
        const std::uint64_t plainBefore2 = c.plain << 2 | carry.plain2;
        const std::uint64_t plainAfter = c.plain >> 1 | std::uint64_t{isPlainByte(after)} << 63;
        std::uint64_t cuts = c.plain & plainBefore & ~plainBefore2 & ~plainAfter;
        for (std::uint64_t twos = cuts; twos != 0; twos &= twos - 1) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(twos));
            if (isAlnumByte(w[static_cast<std::ptrdiff_t>(at) - 1]) && isAlnumByte(w[at]))
                cuts &= ~(std::uint64_t{1} << at);
        }
        // The lines of the window: the one that ends in it first, begun here or before, within
        // the width and the longest line; those after it, shorter than a window, within the width
        // when it has room for a window and all its cut stretches; and none refused.
        bool fits;
        if (c.lf != 0) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(c.lf));
            const std::ptrdiff_t length = w + at - lineStart;
            const std::ptrdiff_t columns =
                length + lineCuts + __builtin_popcountll(cuts & below(at));
            fits = columns <= job.width && length <= kWindowLongestLine &&
                   ((c.lf & (c.lf - 1)) == 0 || job.width >= 64 + __builtin_popcountll(cuts));
        } else {
            fits = w + 64 - lineStart <= kWindowLongestLine;
        }
        // The window's places are taken up to `take`: all of them, or up to the line refused.
        unsigned take = 64;
        bool refused = false;
        if (bad != 0 || !fits) {
            // Line by line: each within the width and the longest line, up to the first that
            // is not or that holds a refused byte.
            const std::uint64_t good =
                bad != 0 ? below(static_cast<unsigned>(__builtin_ctzll(bad))) : ~std::uint64_t{0};
            const unsigned char* start = lineStart;
            long cutsBefore = lineCuts;
            unsigned from = 0;
            refused = bad != 0;
            for (std::uint64_t lfs = c.lf & good; lfs != 0; lfs &= lfs - 1) {
                const auto at = static_cast<unsigned>(__builtin_ctzll(lfs));
                const std::ptrdiff_t length = w + at - start;
                const std::ptrdiff_t columns =
                    length + cutsBefore + __builtin_popcountll(cuts & below(at) & ~below(from));
                if (columns > job.width || length > kWindowLongestLine) {
                    refused = true;
                    break;
                }
                start = w + at + 1;
                cutsBefore = 0;
                from = at + 1;
            }
            if (w + 64 - start > kWindowLongestLine) refused = true;
            if (refused) take = from;
        }
        // The places before `take`, each after the copy of the bytes up to it.
        const std::uint64_t kept = below(take);
        const unsigned char* in = w; // the first byte not copied yet
        for (std::uint64_t places = (starts | ends | cuts | c.lf) & kept; places != 0;
             places &= places - 1) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(places));
            Lanes::storeCleared64(out, in);
            out += w + at - in;
            in = w + at;
            const auto kind = static_cast<unsigned>((starts >> at & 1U) | (ends >> at & 1U) << 1 |
                                                    (c.lf >> at & 1U) << 2);
            const std::uint64_t entry = insertions.entry[kind];
            const auto bytes = static_cast<std::uint32_t>(entry);
            std::memcpy(out, &bytes, sizeof bytes);
            out += entry >> 32;
        }
        Lanes::storeCleared64(out, in);
        out += w + take - in;
        // The lines that ended in the window are taken; the last one goes on.
        const std::uint64_t lfs = c.lf & kept;
        if (lfs != 0) {
            const auto last = static_cast<unsigned>(63 - __builtin_clzll(lfs));
            const std::uint64_t tail = kept & ~below(last + 1);
            lines += __builtin_popcountll(lfs);
            wroteGb = wroteGb || lineGb || (starts & below(last + 1)) != 0;
            lineGb = (starts & tail) != 0;
            lineCuts = __builtin_popcountll(cuts & tail);
            lineStart = w + last + 1;
            // The tail's HZ form: its bytes, "~{" and "~}" around its GB runs, its cut spaces.
            lineOut = out - (take - (last + 1)) - 2 * __builtin_popcountll((starts | ends) & tail) -
                      __builtin_popcountll(cuts & tail);
        } else {
            lineGb = lineGb || (starts & kept) != 0;
            lineCuts += __builtin_popcountll(cuts & kept);
        }
        if (refused) return GbLinesTaken{lineStart, lineOut, lines, wroteGb, false};
        carry.high = c.high >> 63;
        carry.leadAt0 = carry.high & ~(leads >> 63);
        carry.plain = c.plain >> 63;
        carry.plain2 = c.plain >> 62;
        w += 64;
    }
    return GbLinesTaken{lineStart, lineOut, lines, wroteGb, false};
}

} // namespace tesselin::fast_paths
