#pragma once
// HZ -> GB sixty-four bytes of input at a time: ASCII text with its escapes ("~{", "~~", "~" LF,
// a "~" before anything else), NUL and line ends, and stretches of HZ pairs up to "~}", written
// with bit 7 set. A window's classes are masks of 64 bits, loaded once for every stretch in it;
// each stretch ends at the lowest bit of its mode's stops from where it begins (in GB mode, at a
// place where a pair begins, by the parity of the stretch's start), and is copied by stores of
// whole vectors (set or not) of which the output keeps the stretch's bytes.
//
// Built once per instruction set as gb_line_windows.h (see there): only builtins.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/scanner/gb_line_windows.h"

namespace tesselin::fast_paths {

// What hzTextInWindows is given: text from `from` on in the mode `gbMode` (pairs begin at
// `from` there), windows started only before `bound` (kWindowReach bytes readable from each),
// output from `to` with room up to `roomEnd`.
struct HzTextJob {
    const unsigned char* from;
    const unsigned char* bound;
    char* to;
    char* roomEnd;
    bool gbMode;
    bool crlf;
};

enum class HzTextEnd {
    Bound,   // the next window would start at or after the bound
    Room,    // the room left is less than a window's
    Stopped, // at a byte in GB mode that begins no pair and no "~}": the automaton's
};

struct HzTextTaken {
    const unsigned char* end;
    char* to;
    long lineFeeds;
    bool gbMode;
    HzTextEnd why;
};

// Output a window may write: two bytes for each of its bytes, and the store of 64 bytes from its
// last stretch.
constexpr std::ptrdiff_t kHzWindowRoom = 2 * 64 + 64 + 2;

namespace window_walk {
namespace {

// The two bytes at p as one number, the first in the low byte (x86-64 is little-endian).
inline std::uint16_t bytesAt(const unsigned char* p)
{
    std::uint16_t two;
    std::memcpy(&two, p, sizeof two);
    return two;
}

} // namespace
} // namespace window_walk

// In GB mode a stretch's pairs begin at its start, and at every second byte after it: shifted
// to the start, the places of the pairs are the even bits. A pair across the end of a window is
// finished there (its second byte was checked with the first), so that every window starts at a
// place where the text can stop.
template <class Lanes> HzTextTaken hzTextInWindows(const HzTextJob& job)
{
    using window_walk::bytesAt;
    using window_walk::kEven;
    const unsigned char* w = job.from;
    char* out = job.to;
    long lineFeeds = 0;
    bool gb = job.gbMode;
    unsigned at = 0; // where the walk goes on in the window (0 or 1 at its start)
    const std::uint16_t lineEnd = job.crlf ? '\r' | '\n' << 8 : '\n' | '\n' << 8; // as bytesAt
    const std::ptrdiff_t lineEndLength = job.crlf ? 2 : 1;
    // Windows start before the bound, and where the room left holds what a window writes at
    // most: two output bytes an input byte.
    const std::ptrdiff_t roomWindows = (job.roomEnd - job.to - kHzWindowRoom) / 128;
    const unsigned char* const last =
        job.bound - job.from > 64 * roomWindows ? job.from + 64 * roomWindows : job.bound;
    enum class Pairs { Closed, WindowEnd, Stopped };
    while (w < last) {
        WindowClasses c;
        Lanes::classify(w, c);
        const std::uint64_t noPair = ~c.pair;
        // Rule 18: pairs with bit 7 set from `at`, up to the first place of a pair that begins
        // none: "~}" (rule 20), after which `at` stands, or a byte for the automaton, at which
        // it stands; or to the window's end.
        const auto takePairs = [&]() {
            const std::uint64_t stops = noPair >> at & kEven;
            if (stops == 0) {
                Lanes::storeStretchSettingBit7(out, w + at, 64 - at);
                out += 64 - at;
                if (((64 - at) & 1U) != 0) {
                    // The last pair's second byte, the next window's first.
                    *out++ = static_cast<char>(w[64] | 0x80U);
                    at = 65;
                } else {
                    at = 64;
                }
                return Pairs::WindowEnd;
            }
            const unsigned end = at + static_cast<unsigned>(__builtin_ctzll(stops));
            Lanes::storeStretchSettingBit7(out, w + at, end - at);
            out += end - at;
            if (bytesAt(w + end) != ('~' | '}' << 8)) {
                at = end;
                return Pairs::Stopped;
            }
            at = end + 2;
            return Pairs::Closed;
        };
        Pairs pairs = Pairs::Closed;
        if (gb) pairs = takePairs();
        if (pairs == Pairs::Closed) {
            gb = false;
            // Rule 17: bytes up to the next "~", LF or NUL, as they are; then the stop byte's
            // rule, and after "~{" the pairs. The line ends, the most frequent stops but "~",
            // are taken in a loop of their own: past one the stops left are shifted on by the
            // stretch and the LF (two shifts of at most 63 each), so that no test for the
            // window's end is needed there. "~{" is told by both its bytes at once.
            while (at < 64) {
                std::uint64_t stops = c.textStop >> at; // at < 64
                unsigned length = 0;
                unsigned two = 0; // the stop byte and the next, as bytesAt
                while (stops != 0) {
                    length = static_cast<unsigned>(__builtin_ctzll(stops));
                    Lanes::storeStretch(out, w + at, length);
                    out += length;
                    two = bytesAt(w + at + length);
                    if ((two & 0xFFU) != '\n') break;
                    // The line end.
                    std::memcpy(out, &lineEnd, sizeof lineEnd);
                    out += lineEndLength;
                    ++lineFeeds;
                    at += length + 1;
                    stops = stops >> length >> 1;
                }
                if (stops == 0) {
                    // At most 64 - at bytes up to the window's end (none after an LF at byte 63).
                    Lanes::storeStretch(out, w + at, 64 - at);
                    out += 64 - at;
                    at = 64;
                    break;
                }
                const unsigned end = at + length; // a "~" or NUL
                if (two == ('~' | '{' << 8)) {    // rule 14
                    at = end + 2;
                    if (at >= 64) {
                        gb = true;
                        break;
                    }
                    pairs = takePairs();
                    if (pairs != Pairs::Closed) {
                        gb = true;
                        break;
                    }
                } else if ((two & 0xFFU) == 0) { // NUL: nothing
                    at = end + 1;
                } else if (const unsigned next = two >> 8; next == '\n') {
                    // Rule 16: a continuation, nothing written.
                    ++lineFeeds;
                    at = end + 2;
                } else { // rule 15 for "~~", else rule 17 on "~" alone: one "~"
                    *out++ = '~';
                    at = end + (next == '~' ? 2 : 1);
                }
            }
        }
        if (pairs == Pairs::Stopped) {
            return HzTextTaken{w + at, out, lineFeeds, true, HzTextEnd::Stopped};
        }
        w += 64;
        at -= 64;
    }
    return HzTextTaken{w + at, out, lineFeeds, gb,
                       w < job.bound ? HzTextEnd::Room : HzTextEnd::Bound};
}

} // namespace tesselin::fast_paths
