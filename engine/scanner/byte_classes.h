#pragma once
// Byte classes of the rules' patterns, made of the ranges of byte_ranges.h: a table of 256 bytes,
// and the classes decided sixteen bytes at a time, a 16-bit mask per class,
// bit i for the byte at position i. SSE2 is in every x86-64 processor, so the vector code needs
// no dispatch and inlines into the fast paths; other processors take the scalar twin, which the
// tests also hold against the vector code. Wider vectors would not pay here: the stretches the
// fast paths take are a few to a few dozen bytes, and one or two 16-byte steps cover most.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/scanner/byte_ranges.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesselin::byte_classes {

// Each class is one or more byte ranges, named after the patterns they come from.
enum class ByteClass : unsigned char {
    Printable,    // 0x21-0x7E: PRINT, the bytes of an ASCII word of three or more
    PlainText,    // 0x21-0x7D: printable but "~", which HZ output escapes
    Alnum,        // 0-9, A-Z, a-z
    Whitespace,   // TAB, FF, CR, space: WS (not LF, not VT)
    Blank,        // TAB, VT, FF, CR, space: what the writer counts as whitespace, LF aside
    LineFeed,     // LF
    Tilde,        // "~"
    Nul,          // 0x00
    HzTextStop,   // "~", LF or NUL: where HZ text in ASCII mode stops
    GbLead,       // 0xA1-0xF7: the first byte of a GB character
    GbHigh,       // 0xA1-0xFE: either byte of a GB character with bit 7 set
    PairFirst,    // 0x21-0x77: the first byte of an HZ pair
    PlainOrBlank, // PlainText or Blank: the ASCII bytes a GB line's HZ form keeps as they are
    HighBit,      // 0x80-0xFF: no ASCII byte
    WiderLead,    // 0x81-0xA0: a lead byte of GBK or GB18030, or UTF-8's later bytes; no GB2312
    Digit,        // 0-9: DIGIT, also the second and fourth byte of a four-byte GB18030 character
};

inline constexpr ByteClass kEveryClass[] = {
    ByteClass::Printable,    ByteClass::PlainText, ByteClass::Alnum,     ByteClass::Whitespace,
    ByteClass::Blank,        ByteClass::LineFeed,  ByteClass::Tilde,     ByteClass::Nul,
    ByteClass::HzTextStop,   ByteClass::GbLead,    ByteClass::GbHigh,    ByteClass::PairFirst,
    ByteClass::PlainOrBlank, ByteClass::HighBit,   ByteClass::WiderLead, ByteClass::Digit,
};

constexpr std::size_t kLanes = 16;

// Whether the byte is in the range, one of the ranges, or one of the bytes of byte_ranges.h.
constexpr bool inRange(byte_ranges::ByteRange range, unsigned char b)
{
    return static_cast<unsigned char>(b - range.first) <= range.last - range.first;
}
template <std::size_t n>
constexpr bool inRanges(const byte_ranges::ByteRange (&ranges)[n], unsigned char b)
{
    for (const byte_ranges::ByteRange& range : ranges) {
        if (inRange(range, b)) return true;
    }
    return false;
}
template <std::size_t n> constexpr bool oneOf(const unsigned char (&bytes)[n], unsigned char b)
{
    for (const unsigned char x : bytes) {
        if (x == b) return true;
    }
    return false;
}

namespace detail {

namespace r = byte_ranges;

constexpr bool inClass(ByteClass c, unsigned char b)
{
    const bool ws = b == r::kTab || b == r::kFormFeed || b == r::kCarriageReturn || b == r::kSpace;
    const bool blank = (inRange(r::kControlBlanks, b) && b != r::kLineFeed) || b == r::kSpace;
    switch (c) {
    case ByteClass::Printable:
        return inRange(r::kPrint, b);
    case ByteClass::PlainText:
        return inRange(r::kPlain, b);
    case ByteClass::Alnum:
        return inRange(r::kDigit, b) || inRange(r::kCapital, b) || inRange(r::kSmall, b);
    case ByteClass::Whitespace:
        return ws;
    case ByteClass::Blank:
        return blank;
    case ByteClass::LineFeed:
        return b == r::kLineFeed;
    case ByteClass::Tilde:
        return b == r::kTilde;
    case ByteClass::Nul:
        return b == 0;
    case ByteClass::HzTextStop:
        return b == r::kTilde || b == r::kLineFeed || b == 0;
    case ByteClass::GbLead:
        return inRange(r::kGbLead, b);
    case ByteClass::GbHigh:
        return inRange(r::kGbTrailHigh, b);
    case ByteClass::PairFirst:
        return inRange(r::kPairFirst, b);
    case ByteClass::PlainOrBlank:
        return inRange(r::kPlain, b) || blank;
    case ByteClass::HighBit:
        return b >= r::kBit7;
    case ByteClass::WiderLead:
        return inRange(r::kWiderLead, b);
    case ByteClass::Digit:
        return inRange(r::kDigit, b);
    }
    return false;
}

// One bit per class for each byte value: the scalar twin's table.
static_assert(std::size(kEveryClass) <= 16, "one bit of the table's entries per class");
constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (const ByteClass c : kEveryClass) {
            if (inClass(c, static_cast<unsigned char>(b)))
                t[b] |= static_cast<std::uint16_t>(1U << static_cast<unsigned>(c));
        }
    }
    return t;
}
inline constexpr std::array<std::uint16_t, 256> kTable = makeTable();

} // namespace detail

// Whether the byte is in the class, by table.
inline bool isIn(ByteClass c, unsigned char b)
{
    return (detail::kTable[b] >> static_cast<unsigned>(c) & 1U) != 0;
}

// The scalar twin: the class mask of the 16 bytes at p.
inline std::uint32_t maskScalar(ByteClass c, const unsigned char* p)
{
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < kLanes; ++i)
        m |= static_cast<std::uint32_t>(isIn(c, p[i])) << i;
    return m;
}

// The scalar twins of the character lanes of a block (Block::hzPairLanes, gbCharLanes): read as
// eight two-byte characters from lane 0, the lanes whose byte its place allows, a first byte in
// the even lanes and a second in the odd ones.
inline std::uint32_t hzPairLanesScalar(const unsigned char* p)
{
    return (maskScalar(ByteClass::PairFirst, p) & 0x5555U) |
           (maskScalar(ByteClass::Printable, p) & 0xAAAAU);
}
inline std::uint32_t gbCharLanesScalar(const unsigned char* p)
{
    return (maskScalar(ByteClass::GbLead, p) & 0x5555U) |
           ((maskScalar(ByteClass::Printable, p) | maskScalar(ByteClass::GbHigh, p)) & 0xAAAAU);
}

#if defined(__SSE2__)

namespace detail {

inline __m128i set1(unsigned v)
{
    return _mm_set1_epi8(static_cast<char>(static_cast<unsigned char>(v)));
}

// Lanes whose byte is in lo-hi (lo <= hi <= lo + 254): x - lo, with bit 7 flipped, compared as
// signed against the flipped width, is below it exactly for the bytes in range.
inline __m128i inRange(__m128i x, unsigned lo, unsigned hi)
{
    const __m128i shifted = _mm_add_epi8(x, set1(0x80U - lo));
    return _mm_cmplt_epi8(shifted, set1(hi - lo + 0x81U));
}
inline __m128i inRange(__m128i x, r::ByteRange range)
{
    return inRange(x, range.first, range.last);
}

inline __m128i equal(__m128i x, unsigned v)
{
    return _mm_cmpeq_epi8(x, set1(v));
}

// TAB, VT, FF, CR: the control bytes of the blanks (LF aside).
inline __m128i controlBlanks(__m128i x)
{
    return _mm_andnot_si128(equal(x, r::kLineFeed), inRange(x, r::kControlBlanks));
}

inline __m128i lanes(ByteClass c, __m128i x)
{
    static_assert(r::kFormFeed + 1 == r::kCarriageReturn && r::kSpace + 1 == r::kPlain.first);
    switch (c) {
    case ByteClass::Printable:
        return inRange(x, r::kPrint);
    case ByteClass::PlainText:
        return inRange(x, r::kPlain);
    case ByteClass::Alnum:
        return _mm_or_si128(inRange(x, r::kDigit),
                            inRange(_mm_or_si128(x, set1(r::kCaseBit)), r::kSmall));
    case ByteClass::Whitespace:
        return _mm_or_si128(_mm_or_si128(equal(x, r::kTab), equal(x, r::kSpace)),
                            inRange(x, r::kFormFeed, r::kCarriageReturn));
    case ByteClass::Blank:
        return _mm_or_si128(controlBlanks(x), equal(x, r::kSpace));
    case ByteClass::LineFeed:
        return equal(x, r::kLineFeed);
    case ByteClass::Tilde:
        return equal(x, r::kTilde);
    case ByteClass::Nul:
        return equal(x, 0);
    case ByteClass::HzTextStop:
        return _mm_or_si128(_mm_or_si128(equal(x, r::kTilde), equal(x, r::kLineFeed)), equal(x, 0));
    case ByteClass::GbLead:
        return inRange(x, r::kGbLead);
    case ByteClass::GbHigh:
        return inRange(x, r::kGbTrailHigh);
    case ByteClass::PairFirst:
        return inRange(x, r::kPairFirst);
    case ByteClass::PlainOrBlank:
        return _mm_or_si128(controlBlanks(x), inRange(x, r::kSpace, r::kPlain.last));
    case ByteClass::HighBit:
        return _mm_cmplt_epi8(x, _mm_setzero_si128());
    case ByteClass::WiderLead:
        return inRange(x, r::kWiderLead);
    case ByteClass::Digit:
        return inRange(x, r::kDigit);
    }
    return _mm_setzero_si128();
}

} // namespace detail

// Sixteen bytes, loaded once for as many class masks as a caller needs, and stored whole (as
// they are, or with bit 7 of every byte set or cleared) by the fast paths that copy as they
// classify: a store of sixteen bytes costs what a store of the few that count would.
class Block {
public:
    explicit Block(const unsigned char* p)
        : x_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
    {
    }
    std::uint32_t mask(ByteClass c) const
    {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(detail::lanes(c, x_)));
    }
    unsigned char first() const { return static_cast<unsigned char>(_mm_cvtsi128_si32(x_)); }
    // Both kinds of character have the same ranges on the low seven bits (byte_ranges.h),
    // tested at once with a bound per lane (as
    // detail::inRange); they differ in bit 7 only: clear on both bytes of an HZ pair, set on the
    // first byte of a GB character, either on its second.
    std::uint32_t hzPairLanes() const
    {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(pairRanges(x_)));
    }
    std::uint32_t gbCharLanes() const
    {
        const auto low7 = pairRanges(_mm_and_si128(x_, detail::set1(byte_ranges::kLow7)));
        const auto bit7 = static_cast<std::uint32_t>(_mm_movemask_epi8(x_));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(low7)) & (bit7 | 0xAAAAU);
    }
    // The lanes that are not character lanes: ~hzPairLanes() & 0xFFFF and ~gbCharLanes() &
    // 0xFFFF, where a run of characters ends.
    std::uint32_t hzPairBreaks() const
    {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(pairBreakLanes(x_)));
    }
    std::uint32_t gbCharBreaks() const
    {
        const auto low7 = pairBreakLanes(_mm_and_si128(x_, detail::set1(byte_ranges::kLow7)));
        const auto bit7 = static_cast<std::uint32_t>(_mm_movemask_epi8(x_));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(low7)) | (~bit7 & 0x5555U);
    }
    void store(char* to) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x_); }
    void storeSettingBit7(char* to) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_or_si128(x_, detail::set1(byte_ranges::kBit7)));
    }
    void storeClearingBit7(char* to) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_andnot_si128(detail::set1(byte_ranges::kBit7), x_));
    }

private:
    // The bounds of detail::inRange for a pair's two bytes, in the even lanes and the odd ones
    // (HZ_PAIR: kPairFirst, then kPrint); both start at the same byte.
    static_assert(byte_ranges::kPairFirst.first == byte_ranges::kPrint.first);
    static constexpr unsigned kPairStart = byte_ranges::kPairFirst.first;
    static constexpr unsigned kPairBounds = (byte_ranges::kPairFirst.last - kPairStart + 0x81U) |
                                            (byte_ranges::kPrint.last - kPairStart + 0x81U) << 8;
    static __m128i pairRanges(__m128i x)
    {
        const __m128i bounds = _mm_set1_epi16(static_cast<short>(kPairBounds));
        return _mm_cmplt_epi8(_mm_add_epi8(x, detail::set1(0x80U - kPairStart)), bounds);
    }
    // The lanes outside pairRanges: above the bounds less one, the byte the one compared (no copy
    // of the bounds, and no complement of the mask).
    static __m128i pairBreakLanes(__m128i x)
    {
        const __m128i bounds = _mm_set1_epi16(static_cast<short>(kPairBounds - 0x0101U));
        return _mm_cmpgt_epi8(_mm_add_epi8(x, detail::set1(0x80U - kPairStart)), bounds);
    }
    __m128i x_;
};

#else

class Block {
public:
    explicit Block(const unsigned char* p) { std::memcpy(bytes_.data(), p, kLanes); }
    std::uint32_t mask(ByteClass c) const { return maskScalar(c, bytes_.data()); }
    unsigned char first() const { return bytes_[0]; }
    std::uint32_t hzPairLanes() const { return hzPairLanesScalar(bytes_.data()); }
    std::uint32_t gbCharLanes() const { return gbCharLanesScalar(bytes_.data()); }
    std::uint32_t hzPairBreaks() const { return ~hzPairLanes() & 0xFFFFU; }
    std::uint32_t gbCharBreaks() const { return ~gbCharLanes() & 0xFFFFU; }
    void store(char* to) const { std::memcpy(to, bytes_.data(), kLanes); }
    void storeSettingBit7(char* to) const { storeChanged(to, 0x80, 0xFF); }
    void storeClearingBit7(char* to) const { storeChanged(to, 0x00, 0x7F); }

private:
    void storeChanged(char* to, unsigned set, unsigned keep) const
    {
        for (std::size_t i = 0; i < kLanes; ++i)
            to[i] = static_cast<char>((bytes_[i] | set) & keep);
    }
    std::array<unsigned char, kLanes> bytes_;
};

#endif

// The sixteen bytes at p, of which those at or after limit read as NUL: the walks that go a
// block at a time take no byte at or after limit, since NUL ends each of their stretches.
inline Block blockBefore(const unsigned char* p, const unsigned char* limit)
{
    if (limit - p >= static_cast<std::ptrdiff_t>(kLanes)) return Block(p);
    unsigned char padded[kLanes] = {};
    std::memcpy(padded, p, static_cast<std::size_t>(limit - p));
    return Block(padded);
}

// The class mask of the 16 bytes at p.
inline std::uint32_t mask(ByteClass c, const unsigned char* p)
{
    return Block(p).mask(c);
}

// The first position in [from, limit) whose byte is (in = true) or is not (in = false) in the
// class, or limit. Reads no byte at or after limit.
template <bool in>
inline const unsigned char* findFirst(ByteClass c, const unsigned char* from,
                                      const unsigned char* limit)
{
    constexpr std::uint32_t kAll = (1U << kLanes) - 1;
    while (static_cast<std::size_t>(limit - from) >= kLanes) {
        const std::uint32_t m = in ? mask(c, from) : ~mask(c, from) & kAll;
        if (m != 0) return from + std::countr_zero(m);
        from += kLanes;
    }
    while (from < limit && isIn(c, *from) != in)
        ++from;
    return from;
}

inline const unsigned char* firstIn(ByteClass c, const unsigned char* from,
                                    const unsigned char* limit)
{
    return findFirst<true>(c, from, limit);
}
inline const unsigned char* firstNotIn(ByteClass c, const unsigned char* from,
                                       const unsigned char* limit)
{
    return findFirst<false>(c, from, limit);
}

// Whether a byte of [from, limit) is in the class, for the long searches that only need to
// know: four blocks a step. Reads no byte at or after limit.
inline bool anyIn(ByteClass c, const unsigned char* from, const unsigned char* limit)
{
#if defined(__SSE2__)
    constexpr std::ptrdiff_t kStep = 4 * static_cast<std::ptrdiff_t>(kLanes);
    for (; limit - from >= kStep; from += kStep) {
        const auto* v = reinterpret_cast<const __m128i*>(from);
        const __m128i any = _mm_or_si128(_mm_or_si128(detail::lanes(c, _mm_loadu_si128(v)),
                                                      detail::lanes(c, _mm_loadu_si128(v + 1))),
                                         _mm_or_si128(detail::lanes(c, _mm_loadu_si128(v + 2)),
                                                      detail::lanes(c, _mm_loadu_si128(v + 3))));
        if (_mm_movemask_epi8(any) != 0) return true;
    }
#endif
    return firstIn(c, from, limit) != limit;
}

} // namespace tesselin::byte_classes
