// The walks of whole windows (gbLinesInWindows, hzTextInWindows) with AVX-512 (F and BW): a
// window is one vector, its classes are compared straight into mask registers. This file alone is
// built with -mavx512f -mavx512bw -mbmi -mbmi2 -mpopcnt (engine/CMakeLists.txt); its code runs only
// where avx512Runs() says so, and it defines no inline function that another file could share (see
// gb_line_windows.h).
#include <immintrin.h>

#include "engine/scanner/gb_line_windows.h"
#include "engine/scanner/hz_text_windows.h"

namespace tesselin::fast_paths {

namespace {

struct Avx512Lanes {
    static __m512i set1(unsigned v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    static std::uint64_t inRange(__m512i x, unsigned lo, unsigned hi)
    {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, set1(lo)), set1(hi - lo));
    }
    static void classify(const unsigned char* p, WindowClasses& c)
    {
        const __m512i x = _mm512_loadu_si512(p);
        c.high = _mm512_movepi8_mask(x);
        c.lf = _mm512_cmpeq_epi8_mask(x, set1('\n'));
        c.plain = inRange(x, 0x21, 0x7D);
        c.allowed =
            c.plain | c.high | _mm512_cmpeq_epi8_mask(x, set1(' ')) | inRange(x, 0x09, 0x0D);
        c.okLead = inRange(x, 0xA1, 0xF7);
        c.okTrail = inRange(x, 0xA1, 0xFE);
        c.alnum = inRange(x, '0', '9') | inRange(_mm512_or_si512(x, set1(0x20)), 'a', 'z');
    }
    static void classifyHz(const unsigned char* p, HzWindowClasses& c)
    {
        const __m512i x = _mm512_loadu_si512(p);
        c.textStop = _mm512_cmpeq_epi8_mask(x, set1('~')) | _mm512_cmpeq_epi8_mask(x, set1('\n')) |
                     _mm512_cmpeq_epi8_mask(x, _mm512_setzero_si512());
        c.pair = inRange(x, 0x21, 0x77) & inRange(_mm512_loadu_si512(p + 1), 0x21, 0x7E);
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned /*n*/)
    {
        _mm512_storeu_si512(to, _mm512_loadu_si512(from));
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned /*n*/)
    {
        _mm512_storeu_si512(to, _mm512_or_si512(_mm512_loadu_si512(from), set1(0x80)));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        _mm512_storeu_si512(to, _mm512_and_si512(_mm512_loadu_si512(from), set1(0x7F)));
    }
};

} // namespace

GbLinesTaken gbLinesAvx512(const GbLinesJob& job)
{
    return gbLinesInWindows<Avx512Lanes>(job);
}

void windowClassesAvx512(const unsigned char* p, WindowClasses& c)
{
    Avx512Lanes::classify(p, c);
}

HzTextTaken hzTextAvx512(const HzTextJob& job)
{
    return hzTextInWindows<Avx512Lanes>(job);
}

void hzWindowClassesAvx512(const unsigned char* p, HzWindowClasses& c)
{
    Avx512Lanes::classifyHz(p, c);
}

} // namespace tesselin::fast_paths
