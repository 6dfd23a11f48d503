#pragma once
// The walks over ASCII and GB2312 characters that the text conversions share: both sets' bytes
// are the same in GB2312, GBK and GB18030 text. Inside the character-set library only.

#include <cstdint>
#include <cstring>

#include "engine/charsets/tables.h"

namespace tesselin::charsets::detail {

// True when the eight bytes at p are all ASCII.
inline bool asciiWord(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// True for the two bytes at p when they are a pair GB2312 defines.
inline bool definedPair(const Tables& t, const unsigned char* p)
{
    return p[0] >= 0xA1 && p[0] <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE &&
           t.gb2312Utf8[(p[0] - 0xA1) * 94 + (p[1] - 0xA1)] != 0;
}

// The first byte from p on that is neither ASCII nor the start of a GB2312 character, or end.
inline const unsigned char* pastGb2312(const Tables& t, const unsigned char* p,
                                       const unsigned char* end)
{
    while (p < end) {
        if (end - p >= 8 && asciiWord(p)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (end - p >= 2 && definedPair(t, p)) {
            p += 2;
            continue;
        }
        break;
    }
    return p;
}

} // namespace tesselin::charsets::detail
