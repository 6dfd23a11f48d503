#pragma once
// The end of a run of two-byte characters, GB_CHAR+ or HZ_PAIR+, checked a block of sixteen bytes
// at a time (byte_classes.h), the bytes after the last whole block one character at a time. Both
// are the same ranges on the low seven bits (byte_ranges.h); they differ in bit 7 only: set on the
// first byte of a GB character (either on the second), clear on both bytes of an HZ pair.
//
// The automaton matches a character a byte at a time with a branch per byte; the runs of a text
// are a dozen bytes on average, and a block takes most in one step.

#include <bit>
#include <cstdint>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"

namespace tesselin {

enum class PairKind { Gb, Hz };

// The lanes of a block of sixteen bytes, read as eight characters of the kind, where a byte is
// not what its place in a character allows. The lowest such lane ends a run at the character it
// belongs to.
template <PairKind kind> std::uint32_t pairBreaks(const byte_classes::Block& block)
{
    return kind == PairKind::Gb ? block.gbCharBreaks() : block.hzPairBreaks();
}

// The bytes of the whole characters before the lowest lane of nonzero pairBreaks.
inline std::ptrdiff_t wholePairs(std::uint32_t breaks)
{
    return static_cast<std::ptrdiff_t>(static_cast<unsigned>(std::countr_zero(breaks)) & ~1U);
}

// The first position from `from` on (stepping by whole characters) that does not start a
// complete character of the kind before `limit`.
template <PairKind kind>
const unsigned char* endOfPairRun(const unsigned char* from, const unsigned char* limit)
{
    const auto isPair = [](unsigned char first, unsigned char second) {
        namespace r = byte_ranges;
        const bool high =
            kind == PairKind::Gb ? (first & r::kBit7) != 0 : (first | second) < r::kBit7;
        const unsigned a = first & r::kLow7;
        const unsigned b = second & r::kLow7;
        return high && a >= r::kPairFirst.first && a <= r::kPairFirst.last &&
               b >= r::kPrint.first && b <= r::kPrint.last;
    };
    while (static_cast<std::size_t>(limit - from) >= byte_classes::kLanes) {
        const std::uint32_t bad = pairBreaks<kind>(byte_classes::Block(from));
        if (bad != 0) return from + wholePairs(bad);
        from += byte_classes::kLanes;
    }
    while (limit - from >= 2 && isPair(from[0], from[1]))
        from += 2;
    return from;
}

} // namespace tesselin
