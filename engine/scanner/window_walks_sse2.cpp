// The window classifier with SSE2, which every x86-64 processor has (a window is four blocks of
// byte_classes.h), and the walks and searches of whole windows built on it. This file is built with
// the default options, so it may share the inline functions of byte_classes.h with every other.
#include <emmintrin.h>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/window_walks.h"

namespace tesselin::fast_paths {

namespace {

// Works on a window as four parts of sixteen bytes. Each part yields a vector whose lanes have bit
// 7 set where the byte is in the class, and bits() places it in the 64-bit mask.
struct Sse2Lanes {
    static __m128i set1(unsigned v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static std::uint64_t bits(__m128i lanes, std::ptrdiff_t part)
    {
        // The movemask collects bit 7 of the sixteen lanes into the low 16 bits, and the shift
        // moves them to their part: lane 5 of part 2 becomes bit 16 * 2 + 5 = 37.
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)))
               << (16 * part);
    }
    // The classes of each sixteen bytes as a block of byte_classes.h has them.
    [[gnu::always_inline]] static void classify(const unsigned char* p, WindowClasses& c)
    {
        using byte_classes::ByteClass;
        using byte_classes::detail::lanes;
        // The four parts are ORed into the masks, so these must start at zero.
        c = WindowClasses{};
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            // The same sixteen bytes one position later, so that lane i holds the successor of
            // lane i of x, even across a part's edge. The last part reads up to p[64], so 65 bytes
            // must be readable.
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part + 1));
            const __m128i lf = lanes(ByteClass::LineFeed, x);
            // The bytes serve as their own mask here: bits() looks only at bit 7, which is the
            // very bit being asked for.
            c.high |= bits(x, part);
            c.lf |= bits(lf, part);
            c.plain |= bits(lanes(ByteClass::PlainText, x), part);
            // ORing in the raw bytes adds those with bit 7 set; their lower bits are noise that
            // bits() ignores.
            c.allowed |=
                bits(_mm_or_si128(_mm_or_si128(lanes(ByteClass::PlainOrBlank, x), lf), x), part);
            c.okLead |= bits(lanes(ByteClass::GbLead, x), part);
            c.okTrail |= bits(lanes(ByteClass::GbHigh, x), part);
            c.alnum |= bits(lanes(ByteClass::Alnum, x), part);
            c.textStop |= bits(lanes(ByteClass::HzTextStop, x), part);
            c.pair |= bits(
                _mm_and_si128(lanes(ByteClass::PairFirst, x), lanes(ByteClass::Printable, next)),
                part);
        }
    }
    template <SearchClass c> static std::uint64_t searchMask(const unsigned char* p)
    {
        using byte_classes::ByteClass;
        using byte_classes::detail::lanes;
        std::uint64_t m = 0;
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            // The input-end byte is searched together with the lead bytes, so a HintMark search
            // stops at either.
            m |= bits(c == SearchClass::HintMark ? _mm_or_si128(lanes(ByteClass::WiderLead, x),
                                                                _mm_cmpeq_epi8(x, set1(kInputEnd)))
                                                 : lanes(ByteClass::LineFeed, x),
                      part);
        }
        return m;
    }
    // The first n (<= 64) bytes from `from`, as they are or with bit 7 set, in whole vectors.
    static void storeStretch(char* to, const unsigned char* from, unsigned n, __m128i set)
    {
        // The test comes after the store, so the length is rounded up to whole vectors and even n
        // = 0 stores one. For n = 17 two parts are stored, 32 bytes in all; both buffers must have
        // room for the excess, and what lands past n is not part of the stretch.
        for (std::ptrdiff_t part = 0;; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part), _mm_or_si128(x, set));
            if (static_cast<std::ptrdiff_t>(n) <= 16 * (part + 1)) break;
        }
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned n)
    {
        // ORing with zero leaves the bytes unchanged, so the plain copy shares the loop above.
        storeStretch(to, from, n, _mm_setzero_si128());
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned n)
    {
        storeStretch(to, from, n, set1(byte_ranges::kBit7));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        const __m128i low7 = set1(byte_ranges::kLow7);
        // Always the full 64 bytes, however few of them the caller needs.
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part), _mm_and_si128(x, low7));
        }
    }
};

GbLinesTaken gbLines(const GbLinesJob& job)
{
    return gbLinesInWindows<Sse2Lanes>(job);
}

HzTextTaken hzText(const HzTextJob& job)
{
    return hzTextInWindows<Sse2Lanes>(job);
}

const unsigned char* firstIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return firstInWindows<Sse2Lanes>(c, from, limit);
}

long countIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return countInWindows<Sse2Lanes>(c, from, limit);
}

} // namespace

// The table holds plain function pointers, which is why the templates are wrapped in the functions
// above; extern gives the const external linkage.
extern const WindowWalks kSse2Walks{Sse2Lanes::classify, gbLines, hzText, firstIn, countIn};

} // namespace tesselin::fast_paths
