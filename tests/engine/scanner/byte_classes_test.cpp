// The byte classes of a block against the class table: every byte value at every lane of a
// block, among neighbours of every kind, in the vector code and its scalar twin; and the searches
// at every start, limit and position of the first match.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scanner/byte_classes.h"

namespace tesselin::byte_classes {
namespace {

// The reference: the class table, which byte_ranges_test holds against the automaton of
// patterns.re for every byte.
bool reference(ByteClass c, unsigned b)
{
    return isIn(c, static_cast<unsigned char>(b));
}

std::uint32_t referenceMask(ByteClass c, const std::array<unsigned char, kLanes>& block)
{
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < kLanes; ++i)
        m |= static_cast<std::uint32_t>(reference(c, block[i])) << i;
    return m;
}

// Neighbours around the byte under test: bytes on both sides of every range bound, so that a
// lane that leaks into the next, or a bound off by one, changes a neighbour's bit too.
const unsigned char kNeighbours[] = {0x00, 0x0A, 0x20, 0x21, 0x7D, 0x7E, 0x7F,
                                     0x80, 0xA0, 0xA1, 0xF7, 0xF8, 0xFE, 0xFF};

// Every byte value at every lane of a block among neighbours of every kind, to `check` with
// the block and a description of it; stops at the first fatal failure.
template <typename Check> void forEveryByteAtEveryLane(Check check)
{
    for (const unsigned char neighbour : kNeighbours) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            for (unsigned value = 0; value < 256; ++value) {
                std::array<unsigned char, kLanes> block{};
                block.fill(neighbour);
                // The other lanes also vary, so that each holds many values over the loop.
                block[(lane + 5) % kLanes] = static_cast<unsigned char>(value * 7 + 3);
                block[lane] = static_cast<unsigned char>(value);
                check(block, "byte " + std::to_string(value) + " at lane " + std::to_string(lane) +
                                 " among " + std::to_string(neighbour));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(ByteClasses, EveryByteAtEveryLane)
{
    for (const ByteClass c : kEveryClass) {
        forEveryByteAtEveryLane(
            [c](const std::array<unsigned char, kLanes>& block, const std::string& where) {
                const std::uint32_t expected = referenceMask(c, block);
                ASSERT_EQ(mask(c, block.data()), expected)
                    << "class " << static_cast<int>(c) << ", " << where;
                ASSERT_EQ(maskScalar(c, block.data()), expected)
                    << "scalar, class " << static_cast<int>(c) << ", " << where;
            });
        if (HasFatalFailure()) return;
    }
}

// The character lanes (a block read as eight two-byte characters from lane 0) and the stores
// of a block, against the byte-wise reading: every byte value at every lane, among neighbours
// of every kind, in the vector code and its scalar twin.
TEST(ByteClasses, CharacterLanesAndStoresEveryByteAtEveryLane)
{
    forEveryByteAtEveryLane(
        [](const std::array<unsigned char, kLanes>& bytes, const std::string& where) {
            std::uint32_t hz = 0;
            std::uint32_t gb = 0;
            for (std::size_t i = 0; i < kLanes; ++i) {
                const unsigned b = bytes[i];
                const bool first = i % 2 == 0;
                const bool hzOk =
                    first ? reference(ByteClass::PairFirst, b) : reference(ByteClass::Printable, b);
                const bool gbOk =
                    first ? reference(ByteClass::GbLead, b)
                          : reference(ByteClass::Printable, b) || reference(ByteClass::GbHigh, b);
                hz |= static_cast<std::uint32_t>(hzOk) << i;
                gb |= static_cast<std::uint32_t>(gbOk) << i;
            }
            const Block block(bytes.data());
            ASSERT_EQ(block.hzPairLanes(), hz) << where;
            ASSERT_EQ(hzPairLanesScalar(bytes.data()), hz) << "scalar, " << where;
            ASSERT_EQ(block.gbCharLanes(), gb) << where;
            ASSERT_EQ(gbCharLanesScalar(bytes.data()), gb) << "scalar, " << where;
            ASSERT_EQ(block.hzPairBreaks(), ~hz & 0xFFFFU) << "breaks, " << where;
            ASSERT_EQ(block.gbCharBreaks(), ~gb & 0xFFFFU) << "breaks, " << where;
            ASSERT_EQ(block.first(), bytes[0]) << where;
            std::array<char, kLanes> kept{};
            std::array<char, kLanes> set{};
            std::array<char, kLanes> cleared{};
            block.store(kept.data());
            block.storeSettingBit7(set.data());
            block.storeClearingBit7(cleared.data());
            for (std::size_t i = 0; i < kLanes; ++i) {
                ASSERT_EQ(static_cast<unsigned char>(kept[i]), bytes[i]) << where;
                ASSERT_EQ(static_cast<unsigned char>(set[i]), bytes[i] | 0x80U) << where;
                ASSERT_EQ(static_cast<unsigned char>(cleared[i]), bytes[i] & 0x7FU) << where;
            }
        });
}

// blockBefore with fewer than sixteen bytes before the limit: those bytes, then NUL, and no read
// at or after the limit (the bytes stand at the end of their allocation, for the sanitizers).
TEST(ByteClasses, BlockBeforeTheLimitReadsNothingPastIt)
{
    for (std::size_t n = 1; n <= kLanes; ++n) {
        std::vector<unsigned char> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(0xA1 + i);
        const Block block = blockBefore(bytes.data(), bytes.data() + n);
        std::array<char, kLanes> stored{};
        block.store(stored.data());
        for (std::size_t i = 0; i < kLanes; ++i)
            ASSERT_EQ(static_cast<unsigned char>(stored[i]), i < n ? bytes[i] : 0U)
                << n << " bytes, lane " << i;
        ASSERT_EQ(block.mask(ByteClass::Nul), ((1U << kLanes) - 1) & ~((1U << n) - 1)) << n;
    }
}

// firstIn and firstNotIn: one byte of the other kind at every position of 40 bytes, from every
// start, with every limit; the bytes from the limit on hold the kind searched for, so that a
// search that reads past its limit finds them.
TEST(ByteClasses, SearchesStopAtTheFirstMatchAndNeverPastTheLimit)
{
    constexpr std::size_t kLength = 40;
    struct Kind {
        ByteClass c;
        unsigned char inside;
        unsigned char outside;
    };
    const Kind kinds[] = {
        {ByteClass::Printable, 'a', ' '},   {ByteClass::Whitespace, ' ', 'x'},
        {ByteClass::GbHigh, 0xB0, 0x41},    {ByteClass::HzTextStop, '~', 'q'},
        {ByteClass::PlainText, 0x7D, 0x7E}, {ByteClass::LineFeed, '\n', 0x0B},
    };
    for (const Kind& k : kinds) {
        for (const bool in : {true, false}) {
            const unsigned char run = in ? k.outside : k.inside; // what the search goes over
            const unsigned char stop = in ? k.inside : k.outside;
            for (std::size_t at = 0; at <= kLength; ++at) {
                std::string text(kLength + 20, static_cast<char>(stop));
                for (std::size_t i = 0; i < kLength; ++i)
                    text[i] = static_cast<char>(i == at ? stop : run);
                const auto* p = reinterpret_cast<const unsigned char*>(text.data());
                for (std::size_t from = 0; from <= kLength; ++from) {
                    for (std::size_t limit = from; limit <= kLength; ++limit) {
                        const std::size_t expected = at >= from && at < limit ? at : limit;
                        const unsigned char* found = in ? firstIn(k.c, p + from, p + limit)
                                                        : firstNotIn(k.c, p + from, p + limit);
                        ASSERT_EQ(static_cast<std::size_t>(found - p), expected)
                            << "class " << static_cast<int>(k.c) << (in ? " in" : " not in")
                            << ", from " << from << " to " << limit << ", stop at " << at;
                    }
                }
            }
        }
    }
}

// anyIn: one byte of the class at every position of 150 bytes (past two steps of four blocks),
// from starts that shift the steps, with every limit; the bytes from the limit on are all in
// the class, so that a search that reads past its limit finds one.
TEST(ByteClasses, AnyInSeesEveryPositionAndNothingPastTheLimit)
{
    constexpr std::size_t kLength = 150;
    for (const ByteClass c : {ByteClass::WiderLead, ByteClass::HighBit, ByteClass::LineFeed}) {
        const unsigned char inside = c == ByteClass::LineFeed ? '\n' : 0x90;
        for (std::size_t at = 0; at <= kLength; ++at) {
            std::string text(kLength + 70, static_cast<char>(inside));
            for (std::size_t i = 0; i < kLength; ++i)
                text[i] = i == at ? static_cast<char>(inside) : 'a';
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            for (const std::size_t from : {0, 1, 15, 16, 17, 63, 64, 65}) {
                for (std::size_t limit = from; limit <= kLength; ++limit) {
                    ASSERT_EQ(anyIn(c, p + from, p + limit), at >= from && at < limit)
                        << "class " << static_cast<int>(c) << ", from " << from << " to " << limit
                        << ", byte at " << at;
                }
            }
        }
    }
}

} // namespace
} // namespace tesselin::byte_classes
