// The window classifier with AVX2 (a window is two vectors), and the walks and searches of whole
// windows built on it. This file alone is built with -mavx2 -mbmi -mbmi2 -mpopcnt
// (engine/CMakeLists.txt); its code runs only where classifierRuns(Classifier::Avx2) says so, and
// it defines no inline function that another file could share (see gb_line_windows.h).
#include <immintrin.h>

#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/window_walks.h"

namespace tesselin::fast_paths {

namespace {

struct Avx2Lanes {
    static __m256i set1(unsigned v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    // As Sse2Lanes::inRange, on 32 lanes.
    static __m256i inRange(__m256i x, unsigned lo, unsigned hi)
    {
        return _mm256_cmpgt_epi8(set1(hi - lo + 0x81U), _mm256_add_epi8(x, set1(0x80U - lo)));
    }
    static std::uint64_t bits(__m256i lanes, std::ptrdiff_t part)
    {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lanes)))
               << (32 * part);
    }
    static __m256i inRange(__m256i x, byte_ranges::ByteRange r)
    {
        return inRange(x, r.first, r.last);
    }
    // By a byte's low four bits the one stop byte ("~", LF or NUL) with those bits, else a
    // byte with other low bits: a byte looked up by them (any with bit 7 set looks up 0) is
    // itself exactly when it is a stop byte.
    struct StopTable {
        char entry[32];
    };
    static constexpr StopTable kStops = [] {
        namespace r = byte_ranges;
        static_assert((r::kTilde & 15) != (r::kLineFeed & 15) && (r::kTilde & 15) != 0 &&
                          (r::kLineFeed & 15) != 0,
                      "the stop bytes differ in their low four bits");
        StopTable t{};
        for (unsigned i = 0; i < 32; ++i) {
            const unsigned low = i & 15U;
            const unsigned other = (low + 1) & 15U; // low bits that differ from i's
            t.entry[i] = static_cast<char>(low == (r::kTilde & 15U)      ? r::kTilde
                                           : low == (r::kLineFeed & 15U) ? r::kLineFeed
                                           : low == 0                    ? 0
                                                                         : other);
        }
        return t;
    }();
    [[gnu::always_inline]] static void classify(const unsigned char* p, WindowClasses& c)
    {
        namespace r = byte_ranges;
        c = WindowClasses{};
        const __m256i stops = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStops.entry));
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
            const __m256i next =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part + 1));
            const __m256i plain = inRange(x, r::kPlain);
            c.high |= bits(x, part);
            c.lf |= bits(_mm256_cmpeq_epi8(x, set1(r::kLineFeed)), part);
            c.plain |= bits(plain, part);
            c.allowed |=
                bits(_mm256_or_si256(_mm256_or_si256(plain, _mm256_cmpeq_epi8(x, set1(r::kSpace))),
                                     _mm256_or_si256(inRange(x, r::kControlBlanks), x)),
                     part);
            c.okLead |= bits(inRange(x, r::kGbLead), part);
            c.okTrail |= bits(inRange(x, r::kGbTrailHigh), part);
            c.alnum |=
                bits(_mm256_or_si256(inRange(x, r::kDigit),
                                     inRange(_mm256_or_si256(x, set1(r::kCaseBit)), r::kSmall)),
                     part);
            c.textStop |= bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(stops, x), x), part);
            c.pair |=
                bits(_mm256_and_si256(inRange(x, r::kPairFirst), inRange(next, r::kPrint)), part);
        }
    }
    template <SearchClass c> static std::uint64_t searchMask(const unsigned char* p)
    {
        std::uint64_t m = 0;
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
            m |= bits(c == SearchClass::HintMark
                          ? _mm256_or_si256(inRange(x, byte_ranges::kWiderLead),
                                            _mm256_cmpeq_epi8(x, set1(kInputEnd)))
                          : _mm256_cmpeq_epi8(x, set1(byte_ranges::kLineFeed)),
                      part);
        }
        return m;
    }
    // The first n (<= 64) bytes from `from`, as they are or with bit 7 set: the second half
    // only when the stretch reaches it (most are shorter).
    static void storeStretch(char* to, const unsigned char* from, unsigned n, __m256i set)
    {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_or_si256(x, set));
        if (n <= 32) return;
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_or_si256(y, set));
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned n)
    {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), x);
        if (n <= 32) return;
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), y);
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned n)
    {
        storeStretch(to, from, n, set1(byte_ranges::kBit7));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        const __m256i low7 = set1(byte_ranges::kLow7);
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * part));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * part),
                                _mm256_and_si256(x, low7));
        }
    }
};

GbLinesTaken gbLines(const GbLinesJob& job)
{
    return gbLinesInWindows<Avx2Lanes>(job);
}

HzTextTaken hzText(const HzTextJob& job)
{
    return hzTextInWindows<Avx2Lanes>(job);
}

const unsigned char* firstIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return firstInWindows<Avx2Lanes>(c, from, limit);
}

long countIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return countInWindows<Avx2Lanes>(c, from, limit);
}

} // namespace

extern const WindowWalks kAvx2Walks{Avx2Lanes::classify, gbLines, hzText, firstIn, countIn};

} // namespace tesselin::fast_paths
