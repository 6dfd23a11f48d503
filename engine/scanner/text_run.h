#pragma once
// The end of a run of HZ text in ASCII mode that one token may take: the first "~", LF or NUL,
// searched eight bytes at a time. A "~" starts an escape, an LF is a line to count, and a NUL
// is a token of its own (and the sentinel at the buffer's limit, which ends every search).

#include <bit>
#include <cstdint>
#include <cstring>

namespace tesselin {

inline const unsigned char* endOfHzText(const unsigned char* from, const unsigned char* limit)
{
    const auto stops = [](unsigned char c) { return c == '~' || c == '\n' || c == '\0'; };
    if constexpr (std::endian::native == std::endian::little) {
        // Bit 7 of a lane is set in zeroAt(v) when the lane is zero, exactly so for the lowest
        // such lane (a borrow can only mark lanes above a zero one), so the lowest bit set in the
        // three searches together is the first stop byte.
        constexpr std::uint64_t kOnes = 0x0101010101010101U;
        constexpr std::uint64_t kBit7 = 0x8080808080808080U;
        const auto zeroAt = [](std::uint64_t v) { return (v - kOnes) & ~v & kBit7; };
        while (limit - from >= 8) {
            std::uint64_t x;
            std::memcpy(&x, from, 8);
            const std::uint64_t found =
                zeroAt(x) | zeroAt(x ^ (kOnes * '~')) | zeroAt(x ^ (kOnes * '\n'));
            if (found != 0) return from + std::countr_zero(found) / 8;
            from += 8;
        }
    }
    while (from < limit && !stops(*from))
        ++from;
    return from;
}

} // namespace tesselin
