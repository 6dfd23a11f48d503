// The walks of whole windows (gbLinesInWindows, hzTextInWindows) with AVX2: a window is two
// vectors. This file alone is built with -mavx2
// -mbmi -mbmi2 -mpopcnt (engine/CMakeLists.txt); its code runs only where avx2Runs() says so,
// and it defines no inline function that another file could share (see gb_line_windows.h).
#include <immintrin.h>

#include "engine/scanner/gb_line_windows.h"
#include "engine/scanner/hz_text_windows.h"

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
    static void classify(const unsigned char* p, WindowClasses& c)
    {
        c = WindowClasses{};
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
            const __m256i plain = inRange(x, 0x21, 0x7D);
            c.high |= bits(x, part);
            c.lf |= bits(_mm256_cmpeq_epi8(x, set1('\n')), part);
            c.plain |= bits(plain, part);
            c.allowed |=
                bits(_mm256_or_si256(_mm256_or_si256(plain, _mm256_cmpeq_epi8(x, set1(' '))),
                                     _mm256_or_si256(inRange(x, 0x09, 0x0D), x)),
                     part);
            c.okLead |= bits(inRange(x, 0xA1, 0xF7), part);
            c.okTrail |= bits(inRange(x, 0xA1, 0xFE), part);
            c.alnum |= bits(_mm256_or_si256(inRange(x, '0', '9'),
                                            inRange(_mm256_or_si256(x, set1(0x20)), 'a', 'z')),
                            part);
        }
    }
    // By a byte's low four bits the one stop byte ("~", LF or NUL) with those bits, else a
    // byte with other low bits: a byte looked up by them (any with bit 7 set looks up 0) is
    // itself exactly when it is a stop byte.
    static __m256i textStops()
    {
        return _mm256_setr_epi8(0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0A,
                                0x0C, 0x0D, 0x0E, 0x7E, 0x00, 0x00, 0x02, 0x03, 0x04, 0x05, 0x06,
                                0x07, 0x08, 0x09, 0x0A, 0x0A, 0x0C, 0x0D, 0x0E, 0x7E, 0x00);
    }
    static void classifyHz(const unsigned char* p, HzWindowClasses& c)
    {
        c = HzWindowClasses{};
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
            const __m256i next =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part + 1));
            c.textStop |= bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(textStops(), x), x), part);
            c.pair |=
                bits(_mm256_and_si256(inRange(x, 0x21, 0x77), inRange(next, 0x21, 0x7E)), part);
        }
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
        storeStretch(to, from, n, set1(0x80));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        const __m256i low7 = set1(0x7F);
        for (std::ptrdiff_t part = 0; part < 2; ++part) {
            const __m256i x =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * part));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * part),
                                _mm256_and_si256(x, low7));
        }
    }
};

} // namespace

GbLinesTaken gbLinesAvx2(const GbLinesJob& job)
{
    return gbLinesInWindows<Avx2Lanes>(job);
}

void windowClassesAvx2(const unsigned char* p, WindowClasses& c)
{
    Avx2Lanes::classify(p, c);
}

HzTextTaken hzTextAvx2(const HzTextJob& job)
{
    return hzTextInWindows<Avx2Lanes>(job);
}

void hzWindowClassesAvx2(const unsigned char* p, HzWindowClasses& c)
{
    Avx2Lanes::classifyHz(p, c);
}

} // namespace tesselin::fast_paths
