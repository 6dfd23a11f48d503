// The word-at-a-time run searches against a byte-at-a-time reading of their patterns: every
// byte value at every position of the first words, and every limit, so that a wrong lane, a
// wrong range bound or a read past the limit shows.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "engine/scanner/pair_run.h"
#include "engine/scanner/text_run.h"

namespace tesselin {
namespace {

bool gbFirst(unsigned c)
{
    return c >= 0xA1 && c <= 0xF7;
}
bool gbSecond(unsigned c)
{
    return (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
}
bool hzFirst(unsigned c)
{
    return c >= 0x21 && c <= 0x77;
}
bool hzSecond(unsigned c)
{
    return c >= 0x21 && c <= 0x7E;
}

template <PairKind kind> std::size_t expectedPairRun(const unsigned char* text, std::size_t n)
{
    std::size_t at = 0;
    for (; at + 2 <= n; at += 2) {
        const bool ok = kind == PairKind::Gb ? gbFirst(text[at]) && gbSecond(text[at + 1])
                                             : hzFirst(text[at]) && hzSecond(text[at + 1]);
        if (!ok) break;
    }
    return at;
}

std::size_t expectedHzText(const unsigned char* text, std::size_t n)
{
    std::size_t at = 0;
    while (at < n && text[at] != '~' && text[at] != '\n' && text[at] != '\0')
        ++at;
    return at;
}

constexpr std::size_t kLength = 24; // three words

// Runs of the kind with one byte changed to every value at every position, at every limit.
template <typename Expected, typename Actual>
void checkEveryByteAndLimit(const std::string& fill, Expected expected, Actual actual)
{
    for (std::size_t pos = 0; pos < kLength; ++pos) {
        for (unsigned value = 0; value < 256; ++value) {
            std::array<unsigned char, kLength + 1> text{};
            for (std::size_t i = 0; i < kLength; ++i)
                text[i] = static_cast<unsigned char>(fill[i % fill.size()]);
            text[pos] = static_cast<unsigned char>(value);
            for (std::size_t limit = 0; limit <= kLength; ++limit) {
                const auto end = static_cast<std::size_t>(actual(text.data(), text.data() + limit) -
                                                          text.data());
                ASSERT_EQ(end, expected(text.data(), limit))
                    << "byte " << value << " at " << pos << ", limit " << limit;
            }
        }
    }
}

TEST(PairRun, GbCharactersEndWhereTheByteReadingEnds)
{
    // Fillers at the edges of the ranges: 0xA1 0x21, 0xF7 0xFE, 0xB0 0x7E, 0xD6 0xA1.
    checkEveryByteAndLimit("\xA1\x21\xF7\xFE\xB0\x7E\xD6\xA1", expectedPairRun<PairKind::Gb>,
                           endOfPairRun<PairKind::Gb>);
}

TEST(PairRun, HzPairsEndWhereTheByteReadingEnds)
{
    checkEveryByteAndLimit("\x21\x21\x77\x7E\x56\x50\x3C\x3A", expectedPairRun<PairKind::Hz>,
                           endOfPairRun<PairKind::Hz>);
}

TEST(HzText, EndsAtTheFirstTildeLineFeedOrNul)
{
    checkEveryByteAndLimit("ab \x80\xFF\x7D\x7F\x01", expectedHzText, endOfHzText);
}

} // namespace
} // namespace tesselin
