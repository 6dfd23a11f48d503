/*
 * Decodes and encodes one character at a time in GB18030 and GB2312. The first call to tables()
 * runs build(), which derives the lookup tables from the generated arrays, and later calls share
 * that constant copy. Decoding reads two-byte codes straight from the generated array and finds
 * four-byte codes by binary search over runs. Encoding looks BMP characters up directly and
 * searches for the supplementary ones. In these tables 0 stands for no entry.
 */
#include "engine/charsets/gb18030.h"

#include <algorithm>

#include "engine/charsets/tables.h"

namespace tesselin::charsets {

namespace detail {
namespace {

// A code point whose code is set outright, in place of the one the general order would pick.
struct EncodeException {
    char32_t codePoint;
    std::uint32_t code;
};

#include "engine/charsets/gb18030_table.inc"

// Splits a pointer into mixed-radix digits, the last byte first: ten values for b4 and b2, 126 for
// b3. Pointer 0 gives 81 30 81 30, 1260 gives 81 31 81 30 and 12600 gives 82 30 81 30.
std::uint32_t fourByteCode(std::uint32_t pointer)
{
    const std::uint32_t b4 = 0x30 + pointer % 10;
    pointer /= 10;
    const std::uint32_t b3 = 0x81 + pointer % 126;
    pointer /= 126;
    const std::uint32_t b2 = 0x30 + pointer % 10;
    pointer /= 10;
    const std::uint32_t b1 = 0x81 + pointer;
    return (b1 << 24) | (b2 << 16) | (b3 << 8) | b4;
}

// Both bytes must lie in 0xA1-0xFE, as the subtraction is unsigned. Trail 0xE1 is bit 64, so it
// falls in the row's second word.
bool gb2312Defines(unsigned lead, unsigned trail)
{
    const unsigned bit = trail - 0xA1;
    return ((kGb2312Cells[lead - 0xA1][bit / 64] >> (bit % 64)) & 1U) != 0;
}

Tables build()
{
    Tables t;
    // The encoder writes the lowest code that decodes to a code point: two-byte codes first,
    // in their order, then the four-byte runs in theirs.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const char32_t cp = kTwoByteCodes[twoByteIndex(lead, trail)];
            const std::uint32_t code = (lead << 8) | trail;
            if (cp == 0) continue;
            if (cp < 0x10000) {
                // Codes come in ascending order, so keeping the first one found keeps the lowest.
                if (t.bmpCode[cp] == 0) t.bmpCode[cp] = code;
            } else {
                t.supplementaryTwoByte.emplace_back(cp, code);
            }
        }
    }
    // Sorted by code point and then code, so that the lower_bound in encodeGb18030 meets the
    // lowest code first.
    std::sort(t.supplementaryTwoByte.begin(), t.supplementaryTwoByte.end());
    for (const FourByteRun& run : kFourByteRuns) {
        t.runsByPointer.push_back(run);
        // A run may cross U+10000; the part beyond is left to the search in runsByCodePoint.
        for (std::uint32_t k = 0; k < run.length && run.first + k < 0x10000; ++k) {
            if (t.bmpCode[run.first + k] == 0)
                t.bmpCode[run.first + k] = fourByteCode(run.pointer + k);
        }
    }
    t.runsByCodePoint = t.runsByPointer;
    std::sort(t.runsByCodePoint.begin(), t.runsByCodePoint.end(),
              [](const FourByteRun& a, const FourByteRun& b) { return a.first < b.first; });
    // This must follow both fills to override them, and precede the GB2312 pass, which compares
    // against the final codes. Exceptions past the BMP are applied in encodeGb18030.
    for (const EncodeException& e : kEncodeExceptions) {
        if (e.codePoint < 0x10000) t.bmpCode[e.codePoint] = e.code;
    }
    for (char32_t cp = 0; cp < 0x80; ++cp)
        t.bmpCode[cp] = cp;
    // GB2312: the pairs it defines, each as its GB18030 character where that encodes back to it.
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            if (!gb2312Defines(lead, trail)) continue;
            const char32_t cp = kTwoByteCodes[twoByteIndex(lead, trail)];
            const std::uint32_t code = (lead << 8) | trail;
            // A pair that fails the round trip gets no entry, so isGb2312Pair rejects it too.
            if (cp < 0x80 || cp >= 0x10000 || t.bmpCode[cp] != code) continue;
            t.gb2312Pair[cp] = static_cast<std::uint16_t>(code);
            t.gb2312Utf8[(lead - 0xA1) * 94 + (trail - 0xA1)] = packedUtf8(cp);
        }
    }
    for (std::size_t i = 0; i < t.twoByteUtf8.size(); ++i) {
        const char32_t cp = kTwoByteCodes[i];
        // Other entries stay 0, which sends appendUtf8 to decodeGb18030; a packed entry has room
        // for only three bytes of UTF-8.
        if (cp >= 0x80 && cp < 0x10000) t.twoByteUtf8[i] = packedUtf8(cp);
    }
    return t;
}

} // namespace

const Tables& tables()
{
    // Initialisation of a local static is thread-safe, so threads converting side by side may all
    // make the first call.
    static const Tables t = build();
    return t;
}

} // namespace detail

Decoded decodeGb18030(const unsigned char* p, std::size_t left)
{
    using namespace detail;
    const unsigned b1 = p[0];
    if (b1 < 0x80) return {Decoding::Character, b1, 1};
    if (b1 == 0x80 || b1 == 0xFF) return {Decoding::Invalid, 0, 1};
    if (left < 2) return {Decoding::Incomplete, 0, left};
    const unsigned b2 = p[1];
    if ((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE)) {
        const char32_t cp = kTwoByteCodes[twoByteIndex(b1, b2)];
        if (cp == 0) return {Decoding::Invalid, 0, 2};
        return {Decoding::Character, cp, 2};
    }
    // Only the lead byte is given up here, so the next byte is read afresh: in 81 20 the space
    // survives.
    if (b2 < 0x30 || b2 > 0x39) return {Decoding::Invalid, 0, 1};
    if (left < 3) return {Decoding::Incomplete, 0, left};
    const unsigned b3 = p[2];
    if (b3 < 0x81 || b3 > 0xFE) return {Decoding::Invalid, 0, 1};
    if (left < 4) return {Decoding::Incomplete, 0, left};
    const unsigned b4 = p[3];
    if (b4 < 0x30 || b4 > 0x39) return {Decoding::Invalid, 0, 1};
    // The inverse of fourByteCode: 82 30 81 30 gives 1 * 10 * 126 * 10 = 12600.
    const std::uint32_t pointer =
        (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
    const auto& runs = tables().runsByPointer;
    // Finds the first run that starts after the pointer; only the run before it can hold the
    // pointer. This relies on kFourByteRuns being in ascending pointer order.
    const auto after = std::upper_bound(
        runs.begin(), runs.end(), pointer,
        [](std::uint32_t value, const FourByteRun& run) { return value < run.pointer; });
    if (after == runs.begin()) return {Decoding::Invalid, 0, 4};
    const FourByteRun& run = *(after - 1);
    // The pointer falls in a gap between runs.
    if (pointer - run.pointer >= run.length) return {Decoding::Invalid, 0, 4};
    return {Decoding::Character, run.first + (pointer - run.pointer), 4};
}

std::size_t encodeGb18030(char32_t cp, unsigned char* out)
{
    using namespace detail;
    const Tables& t = tables();
    std::uint32_t code = 0;
    // ASCII has to return before the lookup, since U+0000 has code 0, which would read as no code.
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x10000) {
        code = t.bmpCode[cp];
    } else if (cp <= 0x10FFFF) {
        const auto two = std::lower_bound(t.supplementaryTwoByte.begin(),
                                          t.supplementaryTwoByte.end(), std::pair{cp, 0U});
        if (two != t.supplementaryTwoByte.end() && two->first == cp) {
            code = two->second;
        } else {
            const auto after = std::upper_bound(
                t.runsByCodePoint.begin(), t.runsByCodePoint.end(), cp,
                [](char32_t value, const FourByteRun& run) { return value < run.first; });
            if (after != t.runsByCodePoint.begin()) {
                const FourByteRun& run = *(after - 1);
                if (cp - run.first < run.length)
                    code = fourByteCode(run.pointer + (cp - run.first));
            }
        }
        // Scanned last, so that an exception wins over both searches.
        for (const EncodeException& e : kEncodeExceptions) {
            if (e.codePoint == cp) code = e.code;
        }
    }
    if (code == 0) return 0;
    if (code <= 0xFFFF) {
        out[0] = static_cast<unsigned char>(code >> 8);
        out[1] = static_cast<unsigned char>(code & 0xFF);
        return 2;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<unsigned char>(code >> (24 - 8 * k));
    return 4;
}

bool isGb2312Pair(unsigned char lead, unsigned char trail)
{
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return false;
    return detail::tables().gb2312Utf8[(lead - 0xA1) * 94 + (trail - 0xA1)] != 0;
}

Decoded decodeGb2312(const unsigned char* p, std::size_t left)
{
    const unsigned char b1 = p[0];
    if (b1 < 0x80) return {Decoding::Character, b1, 1};
    if (b1 < 0xA1 || b1 == 0xFF) return {Decoding::Invalid, 0, 1};
    if (left < 2) return {Decoding::Incomplete, 0, left};
    const unsigned char b2 = p[1];
    // The second byte may begin a character of its own, so only the first is invalid.
    if (b2 < 0xA1 || b2 == 0xFF) return {Decoding::Invalid, 0, 1};
    if (!isGb2312Pair(b1, b2)) return {Decoding::Invalid, 0, 2};
    return {Decoding::Character, detail::kTwoByteCodes[detail::twoByteIndex(b1, b2)], 2};
}

std::uint16_t gb2312PairOf(char32_t cp)
{
    // ASCII gives 0 because build() enters no pair below U+0080.
    return cp < 0x10000 ? detail::tables().gb2312Pair[cp] : 0;
}

} // namespace tesselin::charsets
