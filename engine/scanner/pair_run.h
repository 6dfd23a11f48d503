#pragma once
// The end of a run of two-byte characters, GB_CHAR+ or HZ_PAIR+, checked sixteen bytes at a time
// where SSE2 is, else eight. Both are the same ranges on the low seven bits (byte_ranges.h); they
// differ in bit 7 only: set on the first byte of a GB character (either on the second), clear on
// both bytes of an HZ pair.
//
// The automaton matches a character a byte at a time with a branch per byte; the runs of a text
// are a dozen bytes on average, and a word-wide test takes them in one or two steps.

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"
#include "engine/word_bytes.h"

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
#if defined(__SSE2__)
    while (static_cast<std::size_t>(limit - from) >= byte_classes::kLanes) {
        const std::uint32_t bad = pairBreaks<kind>(byte_classes::Block(from));
        if (bad != 0) return from + wholePairs(bad);
        from += byte_classes::kLanes;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Lane i holds byte i; even lanes are first bytes. A lane's bit 7 ends up set when its
        // low seven bits y are in range: (top - y) has bit 7 set when y <= the upper bound and
        // (y + bottom) when y >= the lower one. Neither subtraction nor addition crosses into the
        // next lane.
        using word_bytes::kLaneBit7;
        using word_bytes::kLaneLow7;
        namespace r = byte_ranges;
        static_assert(r::kPairFirst.first == r::kPrint.first);
        constexpr std::uint64_t kSecondBit7 = 0x8000800080008000U;
        // Per pair of lanes: 0x7F + the first byte's last + 1, 0x7F + the second's.
        constexpr std::uint64_t kTop = 0x0001000100010001U * ((0x7FU + r::kPairFirst.last + 1U) |
                                                              (0x7FU + r::kPrint.last + 1U) << 8);
        constexpr std::uint64_t kBottom = word_bytes::kLaneOnes * (0x80U - r::kPrint.first);
        while (limit - from >= 8) {
            std::uint64_t x;
            std::memcpy(&x, from, 8);
            const std::uint64_t y = x & kLaneLow7;
            std::uint64_t ok = (kTop - y) & (y + kBottom);
            ok &= kind == PairKind::Gb ? (x | kSecondBit7) : ~x;
            const std::uint64_t bad = ~ok & kLaneBit7;
            if (bad != 0) {
                // Whole characters before the first bad byte's character.
                const auto at = static_cast<unsigned>(std::countr_zero(bad)) / 8U;
                return from + (at & ~1U);
            }
            from += 8;
        }
    }
    while (limit - from >= 2 && isPair(from[0], from[1]))
        from += 2;
    return from;
}

} // namespace tesselin
