#pragma once
// The classes of a window of 64 bytes, bit i for byte i: what the one window classifier of each
// instruction set (scalar, SSE2, AVX2, AVX-512) gives, and every walk of whole windows is built
// on. The ranges are byte_ranges.h's; classifier_test holds each classifier against a byte-wise
// reading of them.

#include <cstdint>

namespace tesselin::fast_paths {

struct WindowClasses {
    std::uint64_t high;     // bit 7 set
    std::uint64_t lf;       // LF
    std::uint64_t plain;    // kPlain: printable but "~"
    std::uint64_t allowed;  // kControlBlanks, space, kPlain, bit 7 set: no byte that refuses a line
    std::uint64_t okLead;   // kGbLead
    std::uint64_t okTrail;  // kGbTrailHigh
    std::uint64_t alnum;    // ALNUM
    std::uint64_t textStop; // "~", LF or NUL: where HZ text in ASCII mode stops
    std::uint64_t pair;     // an HZ pair begins here: kPairFirst, then kPrint (byte 64 read too)
};

// The bytes a classifier reads from a window's start: the window and the byte after it.
constexpr std::ptrdiff_t kClassifierReach = 65;

} // namespace tesselin::fast_paths
