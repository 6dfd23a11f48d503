#pragma once
// The lookup tables of GB18030 and GB2312, built once from gb18030_table.inc on first use and
// shared by every thread. Inside the character-set library only.

#include <array>
#include <cstdint>
#include <vector>

namespace tesselin::charsets::detail {

// Four-byte codes `pointer` onwards (81 30 81 30 is 0) that decode to code points `first`
// onwards, `length` of them.
struct FourByteRun {
    std::uint32_t pointer;
    char32_t first;
    std::uint32_t length;
};

struct Tables {
    // By code point below 0x10000: its GB18030 code, the first byte highest; 0 for none.
    std::array<std::uint32_t, 0x10000> bmpCode{};
    // By code point below 0x10000: its GB2312 pair, lead byte high; 0 for none.
    std::array<std::uint16_t, 0x10000> gb2312Pair{};
    // By GB2312 pair, (lead - 0xA1) * 94 + (trail - 0xA1): its UTF-8 bytes, the first in the
    // low byte, and their count in the high byte; 0 for a pair GB2312 does not define.
    std::array<std::uint32_t, std::size_t{94} * 94> gb2312Utf8{};
    // By two-byte GB18030 code, twoByteIndex(lead, trail): the UTF-8 bytes of its character,
    // packed as gb2312Utf8's; 0 for a code of no character below 0x10000.
    std::array<std::uint32_t, std::size_t{126} * 190> twoByteUtf8{};
    // Two-byte codes of code points past 0xFFFF (cp, code), by code point.
    std::vector<std::pair<char32_t, std::uint32_t>> supplementaryTwoByte;
    // The four-byte runs, by pointer and by first code point.
    std::vector<FourByteRun> runsByPointer, runsByCodePoint;
};

const Tables& tables();

// The place of the two-byte code lead, trail (0x81-0xFE, then 0x40-0x7E or 0x80-0xFE) in the
// tables of all two-byte codes.
constexpr std::size_t twoByteIndex(unsigned lead, unsigned trail)
{
    return (lead - 0x81) * 190 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// A BMP code point's UTF-8 bytes packed into one word: the first in the low byte, their count
// in the high byte.
constexpr std::uint32_t packedUtf8(char32_t cp)
{
    if (cp < 0x80) return cp | (1U << 24);
    if (cp < 0x800) return (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8) | (2U << 24);
    return (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) |
           ((0x80 | (cp & 0x3F)) << 16) | (3U << 24);
}

} // namespace tesselin::charsets::detail
