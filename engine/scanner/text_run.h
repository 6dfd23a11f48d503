#pragma once
// The end of a run of HZ text in ASCII mode that one token may take: the first "~", LF or NUL,
// searched eight bytes at a time. A "~" starts an escape, an LF is a line to count, and a NUL
// is a token of its own (and the sentinel at the buffer's limit, which ends every search).

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/scanner/byte_ranges.h"
#include "engine/word_bytes.h"

namespace tesselin {

inline const unsigned char* endOfHzText(const unsigned char* from, const unsigned char* limit)
{
    namespace r = byte_ranges;
    const auto stops = [](unsigned char c) {
        return c == r::kTilde || c == r::kLineFeed || c == 0;
    };
    if constexpr (std::endian::native == std::endian::little) {
        // The lowest lane marked in any of the three searches is the first stop byte.
        using word_bytes::broadcast;
        using word_bytes::zeroLanes;
        while (limit - from >= 8) {
            std::uint64_t x;
            std::memcpy(&x, from, 8);
            const std::uint64_t found = zeroLanes(x) |
                                        zeroLanes(x ^ broadcast<std::uint64_t>(r::kTilde)) |
                                        zeroLanes(x ^ broadcast<std::uint64_t>(r::kLineFeed));
            if (found != 0) return from + std::countr_zero(found) / 8;
            from += 8;
        }
    }
    while (from < limit && !stops(*from))
        ++from;
    return from;
}

} // namespace tesselin
