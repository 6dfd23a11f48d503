#pragma once
// The columns whitespace takes: 8 per TAB, 1 per space, none for any other byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesselin {

// The columns of [from, to), sixteen bytes at a time where as many can be read before limit
// (limit >= to): the lanes past `to` are masked off, so they may hold anything.
inline std::int64_t whitespaceWidth(const unsigned char* from, const unsigned char* to,
                                    const unsigned char* limit)
{
    std::int64_t w = 0;
#if defined(__SSE2__)
    // Lane i of `within` is set for i < n: the 16 bytes from kFirst + 16 - n.
    static constexpr unsigned char kFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    while (limit - from >= 16 && from < to) {
        const auto n = std::min<std::ptrdiff_t>(to - from, 16);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i within = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirst + 16 - n));
        // Each lane's columns, 8 for a TAB and 1 for a space, summed by the byte sums of each
        // half (no population count: that is a library call without -mpopcnt).
        const __m128i columns =
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), _mm_set1_epi8(8)),
                         _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_set1_epi8(1)));
        const __m128i sums = _mm_sad_epu8(_mm_and_si128(columns, within), _mm_setzero_si128());
        w += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        from += n;
    }
#endif
    for (const unsigned char* p = from; p < to; ++p)
        w += *p == '\t' ? 8 : (*p == ' ' ? 1 : 0);
    return w;
}

inline std::int64_t whitespaceWidth(std::string_view text)
{
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    return whitespaceWidth(from, from + text.size(), from + text.size());
}

} // namespace tesselin
