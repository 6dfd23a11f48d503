// The walks of whole windows (gbLinesInWindows, hzTextInWindows) with SSE2, which every x86-64
// processor has: a window is four vectors.
#include <emmintrin.h>

#include "engine/scanner/gb_line_windows.h"
#include "engine/scanner/hz_text_windows.h"

namespace tesselin::fast_paths {

namespace {

struct Sse2Lanes {
    static __m128i set1(unsigned v) { return _mm_set1_epi8(static_cast<char>(v)); }
    // Lanes whose byte is in lo-hi: x - lo with bit 7 flipped, compared as signed, is below the
    // flipped width exactly for the bytes in range.
    static __m128i inRange(__m128i x, unsigned lo, unsigned hi)
    {
        // For 0x21-0x7D, 0x5F is added and the limit is 0xDD, or -35 signed: 0x7D becomes 0xDC
        // (-36) and passes, 0x7E becomes 0xDD and fails, 0x20 becomes 0x7F (127) and fails. A
        // range of all 256 values would wrap the limit to -128 and match nothing.
        return _mm_cmplt_epi8(_mm_add_epi8(x, set1(0x80U - lo)), set1(hi - lo + 0x81U));
    }
    // Bit 7 of lane i becomes bit 16 * part + i of the mask; a lane's other bits are ignored. The
    // widening to 64 bits must come before the shift, since part 3 shifts by 48.
    static std::uint64_t bits(__m128i lanes, std::ptrdiff_t part)
    {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)))
               << (16 * part);
    }
    static void classify(const unsigned char* p, WindowClasses& c)
    {
        // The loop ORs sixteen bits at a time into the masks, so what the caller left in c has to
        // go first.
        c = WindowClasses{};
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            const __m128i plain = inRange(x, 0x21, 0x7D);
            c.high |= bits(x, part);
            c.lf |= bits(_mm_cmpeq_epi8(x, set1('\n')), part);
            c.plain |= bits(plain, part);
            // x itself joins the OR: as bits() looks at bit 7 alone, this admits the bytes from
            // 0x80 up without another compare.
            c.allowed |= bits(_mm_or_si128(_mm_or_si128(plain, _mm_cmpeq_epi8(x, set1(' '))),
                                           _mm_or_si128(inRange(x, 0x09, 0x0D), x)),
                              part);
            c.okLead |= bits(inRange(x, 0xA1, 0xF7), part);
            c.okTrail |= bits(inRange(x, 0xA1, 0xFE), part);
            // Setting bit 5 maps A-Z onto a-z and moves no other byte into a-z.
            c.alnum |= bits(
                _mm_or_si128(inRange(x, '0', '9'), inRange(_mm_or_si128(x, set1(0x20)), 'a', 'z')),
                part);
        }
    }
    static void classifyHz(const unsigned char* p, HzWindowClasses& c)
    {
        c = HzWindowClasses{};
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            // One byte further on, so part 3 reads p[49] to p[64]: 65 bytes must be readable at p,
            // not 64.
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part + 1));
            c.textStop |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, set1('~')),
                                                         _mm_cmpeq_epi8(x, set1('\n'))),
                                            _mm_cmpeq_epi8(x, _mm_setzero_si128())),
                               part);
            // Bit i covers p[i] and p[i + 1] at even and odd i alike, so neighbouring bits
            // describe overlapping pairs.
            c.pair |= bits(_mm_and_si128(inRange(x, 0x21, 0x77), inRange(next, 0x21, 0x7E)), part);
        }
    }
    // The first n (<= 64) bytes from `from`, as they are or with bit 7 set, in whole vectors.
    static void storeStretch(char* to, const unsigned char* from, unsigned n, __m128i set)
    {
        // The exit test follows the store, so n is rounded up to whole vectors: 17 writes 32
        // bytes, and 0 still writes 16. Both from and to need that much room.
        for (std::ptrdiff_t part = 0;; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part), _mm_or_si128(x, set));
            if (static_cast<std::ptrdiff_t>(n) <= 16 * (part + 1)) break;
        }
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned n)
    {
        storeStretch(to, from, n, _mm_setzero_si128());
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned n)
    {
        storeStretch(to, from, n, set1(0x80));
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        const __m128i low7 = set1(0x7F);
        for (std::ptrdiff_t part = 0; part < 4; ++part) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part), _mm_and_si128(x, low7));
        }
    }
};

} // namespace

GbLinesTaken gbLinesSse2(const GbLinesJob& job)
{
    return gbLinesInWindows<Sse2Lanes>(job);
}

void windowClassesSse2(const unsigned char* p, WindowClasses& c)
{
    Sse2Lanes::classify(p, c);
}

HzTextTaken hzTextSse2(const HzTextJob& job)
{
    return hzTextInWindows<Sse2Lanes>(job);
}

void hzWindowClassesSse2(const unsigned char* p, HzWindowClasses& c)
{
    Sse2Lanes::classifyHz(p, c);
}

bool avx2Runs()
{
    // A local static is set once, on the first call, even when several threads arrive together.
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return runs;
}

bool avx512Runs()
{
    // The AVX-512 walks are built with BMI, BMI2 and POPCNT switched on too, which avx2Runs()
    // tests, so F and BW alone would not do.
    static const bool runs =
        avx2Runs() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return runs;
}

} // namespace tesselin::fast_paths
