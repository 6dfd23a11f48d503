// The window classifier with AVX-512 (F and BW), and the walks and searches of whole windows built
// on it: a window is one vector, its classes are compared straight into mask registers. This file
// alone is built with -mavx512f -mavx512bw -mbmi -mbmi2 -mpopcnt (engine/CMakeLists.txt); its code
// runs only where classifierRuns(Classifier::Avx512) says so, and it defines no inline function
// that another file could share (see gb_line_windows.h).
#include <immintrin.h>

#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/window_walks.h"

namespace tesselin::fast_paths {

namespace {

struct Avx512Lanes {
    static __m512i set1(unsigned v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    static std::uint64_t inRange(__m512i x, unsigned lo, unsigned hi)
    {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, set1(lo)), set1(hi - lo));
    }
    static std::uint64_t inRange(__m512i x, byte_ranges::ByteRange r)
    {
        return inRange(x, r.first, r.last);
    }
    [[gnu::always_inline]] static void classify(const unsigned char* p, WindowClasses& c)
    {
        namespace r = byte_ranges;
        const __m512i x = _mm512_loadu_si512(p);
        c.high = _mm512_movepi8_mask(x);
        c.lf = _mm512_cmpeq_epi8_mask(x, set1(r::kLineFeed));
        c.plain = inRange(x, r::kPlain);
        c.allowed = c.plain | c.high | _mm512_cmpeq_epi8_mask(x, set1(r::kSpace)) |
                    inRange(x, r::kControlBlanks);
        c.okLead = inRange(x, r::kGbLead);
        c.okTrail = inRange(x, r::kGbTrailHigh);
        c.alnum = inRange(x, r::kDigit) | inRange(_mm512_or_si512(x, set1(r::kCaseBit)), r::kSmall);
        c.textStop = _mm512_cmpeq_epi8_mask(x, set1(r::kTilde)) | c.lf |
                     _mm512_cmpeq_epi8_mask(x, _mm512_setzero_si512());
        c.pair = inRange(x, r::kPairFirst) & inRange(_mm512_loadu_si512(p + 1), r::kPrint);
    }
    template <SearchClass c> static std::uint64_t searchMask(const unsigned char* p)
    {
        const __m512i x = _mm512_loadu_si512(p);
        if (c == SearchClass::LineFeed)
            return _mm512_cmpeq_epi8_mask(x, set1(byte_ranges::kLineFeed));
        return inRange(x, byte_ranges::kWiderLead) | _mm512_cmpeq_epi8_mask(x, set1(kInputEnd));
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned /*n*/)
    {
        _mm512_storeu_si512(to, _mm512_loadu_si512(from));
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned /*n*/)
    {
        _mm512_storeu_si512(to,
                            _mm512_or_si512(_mm512_loadu_si512(from), set1(byte_ranges::kBit7)));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        _mm512_storeu_si512(to,
                            _mm512_and_si512(_mm512_loadu_si512(from), set1(byte_ranges::kLow7)));
    }
};

GbLinesTaken gbLines(const GbLinesJob& job)
{
    return gbLinesInWindows<Avx512Lanes>(job);
}

HzTextTaken hzText(const HzTextJob& job)
{
    return hzTextInWindows<Avx512Lanes>(job);
}

const unsigned char* firstIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return firstInWindows<Avx512Lanes>(c, from, limit);
}

long countIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return countInWindows<Avx512Lanes>(c, from, limit);
}

} // namespace

extern const WindowWalks kAvx512Walks{Avx512Lanes::classify, gbLines, hzText, firstIn, countIn};

} // namespace tesselin::fast_paths
