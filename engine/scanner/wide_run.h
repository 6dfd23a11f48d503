#pragma once
// GB18030 characters (GbCharacters::Gb18030) as WIDE_CHAR of patterns.re: a lead byte 0x81-0xFE,
// then a trail 0x40-0x7E or 0x80-0xFE (two bytes), or 0x30-0x39, a lead, 0x30-0x39 (four).

#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/scanner/byte_classes.h"

#include "engine/scanner/byte_ranges.h"

namespace tesselin {

// The bytes of the complete GB18030 character at p among the `left` bytes there: 2 or 4, or 0
// when they begin none (or too few of its bytes are there to tell).
inline std::size_t wideCharacterLength(const unsigned char* p, std::ptrdiff_t left)
{
    namespace r = byte_ranges;
    const auto in = [](r::ByteRange range, unsigned char c) {
        return c >= range.first && c <= range.last;
    };
    if (left < 2 || !in(r::kWideLead, p[0])) return 0;
    const unsigned char second = p[1];
    if (in(r::kWideTrail[0], second) || in(r::kWideTrail[1], second)) return 2;
    if (left >= 4 && in(r::kDigit, second) && in(r::kWideLead, p[2]) && in(r::kDigit, p[3]))
        return 4;
    return 0;
}

// The first position from `from` on (stepping by whole characters) that does not start a
// complete GB18030 character before `limit`.
inline const unsigned char* endOfWideRun(const unsigned char* from, const unsigned char* limit)
{
    while (const std::size_t n = wideCharacterLength(from, limit - from))
        from += n;
    return from;
}

// The first place in [from, limit) where a GB2312 lead byte (GB_LEAD) is followed by a DIGIT,
// or limit: the start of the first four-byte GB18030 character that GB2312's pair searches
// would take for a character of two bytes, or an earlier place where a character's second byte
// is followed by a digit. Before it, GB18030 text holds no such character.
inline const unsigned char* firstGbLeadBeforeDigit(const unsigned char* from,
                                                   const unsigned char* limit)
{
    using byte_classes::ByteClass;
    constexpr auto kLanes = static_cast<std::ptrdiff_t>(byte_classes::kLanes);
    while (limit - from > kLanes) {
        const std::uint32_t both = byte_classes::mask(ByteClass::GbLead, from) &
                                   byte_classes::mask(ByteClass::Digit, from + 1);
        if (both != 0) return from + std::countr_zero(both);
        from += kLanes;
    }
    for (; limit - from >= 2; ++from) {
        if (byte_classes::inRange(byte_ranges::kGbLead, from[0]) &&
            byte_classes::inRange(byte_ranges::kDigit, from[1]))
            return from;
    }
    return limit;
}

} // namespace tesselin
