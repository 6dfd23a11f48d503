// gbLinesInWindows with AVX2: a window is two vectors. This file alone is built with -mavx2
// -mbmi -mbmi2 -mpopcnt (engine/CMakeLists.txt); its code runs only where avx2Runs() says so,
// and it defines no inline function that another file could share (see gb_line_windows.h).
#include <immintrin.h>

#include "engine/scanner/gb_line_windows.h"

namespace tesselin::fast_paths {

namespace {

struct Avx2Lanes {
    static __m256i set1(unsigned v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    // As Sse2Lanes::inRange, on 32 lanes.
    static __m256i inRange(__m256i x, unsigned lo, unsigned hi)
    {
        return _mm256_cmpgt_epi8(set1(hi - lo + 0x81U), _mm256_add_epi8(x, set1(0x80U - lo)));
    }
    static std::uint64_t bits(__m256i lanes, int part)
    {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(lanes)))
               << (32 * part);
    }
    static void classify(const unsigned char* p, WindowClasses& c)
    {
        c = WindowClasses{};
        for (int part = 0; part < 2; ++part) {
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
    static void storeCleared64(char* to, const unsigned char* from)
    {
        const __m256i low7 = set1(0x7F);
        for (int part = 0; part < 2; ++part) {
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

} // namespace tesselin::fast_paths
