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

// The output's line end: its bytes as one store of two (as bytesAt reads them), and its length.
struct LineEndBytes {
    std::uint16_t bytes;
    std::ptrdiff_t length;
};

// Where the walk is: the window, the output, the place in the window (0 or 1 at its start, up
// to 65 at its end), and the LF bytes passed.
struct HzWindowWalk {
    const unsigned char* w;
    char* out;
    unsigned at;
    long lineFeeds;
};

// How the pairs of GB mode ended: at "~}" (GB mode ends), at the window's end, or at a byte for
// the automaton.
enum class Pairs { Closed, WindowEnd, Stopped };

// Rule 18: pairs with bit 7 set from `at`, up to the first place of a pair that begins none (in
// `noPair`): "~}" (rule 20), after which `at` stands, or a byte for the automaton, at which it
// stands; or to the window's end, the pair across it finished there.
template <class Lanes> inline Pairs takePairs(HzWindowWalk& walk, std::uint64_t noPair)
{
    const unsigned char* const w = walk.w;
    const unsigned at = walk.at;
    const std::uint64_t stops = noPair >> at & kEven;
    if (stops == 0) {
        Lanes::storeStretchSettingBit7(walk.out, w + at, 64 - at);
        walk.out += 64 - at;
        if (((64 - at) & 1U) != 0) {
            // The last pair's second byte, the next window's first.
            *walk.out++ = static_cast<char>(w[64] | 0x80U);
            walk.at = 65;
        } else {
            walk.at = 64;
        }
        return Pairs::WindowEnd;
    }
    const unsigned end = at + static_cast<unsigned>(__builtin_ctzll(stops));
    Lanes::storeStretchSettingBit7(walk.out, w + at, end - at);
    walk.out += end - at;
    if (bytesAt(w + end) != ('~' | '}' << 8)) {
        walk.at = end;
        return Pairs::Stopped;
    }
    walk.at = end + 2;
    return Pairs::Closed;
}

// Rule 17 from `at`: bytes up to the next "~", LF or NUL, as they are, and the line ends among
// them, the most frequent stops but "~", in a loop of their own: past one the stops left are
// shifted on by the stretch and the LF (two shifts of at most 63 each), so that no test for the
// window's end is needed there. Then `at` stands at the stop ("~" or NUL), whose byte and the
// next are the result (as bytesAt), or at the window's end, and the result is kWindowEnd.
constexpr unsigned kWindowEnd = 1U << 16;
template <class Lanes>
inline unsigned textToStop(HzWindowWalk& walk, std::uint64_t textStop, LineEndBytes lineEnd)
{
    const unsigned char* const w = walk.w;
    char* out = walk.out;
    unsigned at = walk.at;
    long lineFeeds = walk.lineFeeds;
    unsigned result = kWindowEnd;
    for (std::uint64_t stops = textStop >> at; stops != 0;) { // at < 64
        const auto length = static_cast<unsigned>(__builtin_ctzll(stops));
        Lanes::storeStretch(out, w + at, length);
        out += length;
        const unsigned two = bytesAt(w + at + length);
        if ((two & 0xFFU) != '\n') {
            at += length;
            result = two;
            break;
        }
        std::memcpy(out, &lineEnd.bytes, sizeof lineEnd.bytes);
        out += lineEnd.length;
        ++lineFeeds;
        at += length + 1;
        stops = stops >> length >> 1;
    }
    if (result == kWindowEnd) {
        // At most 64 - at bytes up to the window's end (none after an LF at byte 63).
        Lanes::storeStretch(out, w + at, 64 - at);
        out += 64 - at;
        at = 64;
    }
    walk = HzWindowWalk{w, out, at, lineFeeds};
    return result;
}

// ASCII mode from `at` to the window's end: rule 17's text, then the stop byte's rule, and
// after "~{" (told by both its bytes at once) the pairs. Closed where the window ends in ASCII
// mode, WindowEnd where in GB mode, Stopped at a byte for the automaton.
template <class Lanes>
inline Pairs asciiMode(HzWindowWalk& walk, const WindowClasses& c, LineEndBytes lineEnd)
{
    while (walk.at < 64) {
        const unsigned two = textToStop<Lanes>(walk, c.textStop, lineEnd);
        if (two == kWindowEnd) break;
        const unsigned end = walk.at;  // a "~" or NUL
        if (two == ('~' | '{' << 8)) { // rule 14
            walk.at = end + 2;
            if (walk.at >= 64) return Pairs::WindowEnd;
            const Pairs pairs = takePairs<Lanes>(walk, ~c.pair);
            if (pairs != Pairs::Closed) return pairs;
        } else if ((two & 0xFFU) == 0) { // NUL: nothing
            walk.at = end + 1;
        } else if (const unsigned next = two >> 8; next == '\n') {
            // Rule 16: a continuation, nothing written.
            ++walk.lineFeeds;
            walk.at = end + 2;
        } else { // rule 15 for "~~", else rule 17 on "~" alone: one "~"
            *walk.out++ = '~';
            walk.at = end + (next == '~' ? 2 : 1);
        }
    }
    return Pairs::Closed;
}

} // namespace
} // namespace window_walk

// In GB mode a stretch's pairs begin at its start, and at every second byte after it: shifted
// to the start, the places of the pairs are the even bits. A pair across the end of a window is
// finished there (its second byte was checked with the first), so that every window starts at a
// place where the text can stop.
template <class Lanes> HzTextTaken hzTextInWindows(const HzTextJob& job)
{
    using namespace window_walk;
    const LineEndBytes lineEnd =
        job.crlf ? LineEndBytes{'\r' | '\n' << 8, 2} : LineEndBytes{'\n' | '\n' << 8, 1};
    // Windows start before the bound, and where the room left holds what a window writes at
    // most: two output bytes an input byte.
    const std::ptrdiff_t roomWindows = (job.roomEnd - job.to - kHzWindowRoom) / 128;
    const unsigned char* const last =
        job.bound - job.from > 64 * roomWindows ? job.from + 64 * roomWindows : job.bound;
    HzWindowWalk walk{job.from, job.to, 0, 0};
    bool gb = job.gbMode;
    while (walk.w < last) {
        WindowClasses c;
        Lanes::classify(walk.w, c);
        Pairs pairs = gb ? takePairs<Lanes>(walk, ~c.pair) : Pairs::Closed;
        if (pairs == Pairs::Closed) pairs = asciiMode<Lanes>(walk, c, lineEnd);
        if (pairs == Pairs::Stopped) {
            return HzTextTaken{walk.w + walk.at, walk.out, walk.lineFeeds, true,
                               HzTextEnd::Stopped};
        }
        gb = pairs == Pairs::WindowEnd;
        walk.w += 64;
        walk.at -= 64;
    }
    return HzTextTaken{walk.w + walk.at, walk.out, walk.lineFeeds, gb,
                       walk.w < job.bound ? HzTextEnd::Room : HzTextEnd::Bound};
}

} // namespace tesselin::fast_paths
