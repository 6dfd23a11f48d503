// The input buffer keeps a token's bytes whole across reads, and puts each read at a cache
// line's start (the kernel copies into such memory several times faster), also after moving
// or growing: tokens of every length kept from each read, in reads that come short by every
// amount, and long tokens that make the buffer grow.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/text_input.h"
#include "engine/scanner/input_buffer.h"

namespace tesselin {
namespace {

// The bytes 0..n-1 of a known sequence (no CR, LF or 0x1A, which the text input would change),
// each read `shortBy` bytes shorter than asked; records where each read was to go.
class RecordingSource final : public ByteSource {
public:
    RecordingSource(std::size_t size, std::size_t shortBy) : size_(size), shortBy_(shortBy) {}
    long read(char* buf, std::size_t cap) override
    {
        destinations.push_back(reinterpret_cast<std::uintptr_t>(buf));
        const std::size_t k = std::min(cap > shortBy_ ? cap - shortBy_ : 1, size_ - pos_);
        for (std::size_t i = 0; i < k; ++i)
            buf[i] = byteAt(pos_ + i);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }
    static char byteAt(std::size_t i) { return static_cast<char>('A' + (i * 7 + i / 251) % 50); }
    std::vector<std::uintptr_t> destinations;

private:
    std::size_t size_;
    std::size_t shortBy_;
    std::size_t pos_ = 0;
};

struct KeepCase {
    const char* name;
    std::size_t shortBy;   // each read this much shorter than asked
    std::size_t keepFrom;  // bytes kept before each fill: keepFrom, keepFrom + step, ...
    std::size_t keepStep;  // 0: always keepFrom
    std::size_t growEvery; // keep everything from the token on every growEvery fills (0: never)
};

class InputBufferReads : public ::testing::TestWithParam<KeepCase> {};

TEST_P(InputBufferReads, KeepTheTokenAndStartEachReadOnACacheLine)
{
    const KeepCase& c = GetParam();
    constexpr std::size_t kSize = std::size_t{3} << 20;
    RecordingSource source(kSize, c.shortBy);
    TextInput text(source);
    InputBuffer in(text);
    std::size_t tokenAt = 0; // the input offset of in.token
    std::size_t keep = c.keepFrom;
    std::size_t longReads = 0; // reads after a long token kept at the buffer's start
    for (std::size_t fill = 1;; ++fill) {
        const std::size_t before = source.destinations.size();
        const bool growing = c.growEvery != 0 && fill % c.growEvery != 0;
        const auto kept = static_cast<std::size_t>(in.limit - in.token);
        const bool longKept = kept > 4096;
        if (in.fill() != 0) break;
        ASSERT_EQ(source.destinations.size(), before + 1);
        // Every position kept its byte: the whole token is there, with the sentinel after it.
        const auto have = static_cast<std::size_t>(in.limit - in.token);
        for (std::size_t i = 0; i < have; ++i)
            ASSERT_EQ(static_cast<char>(in.token[i]), RecordingSource::byteAt(tokenAt + i))
                << "fill " << fill << ", byte " << i;
        ASSERT_EQ(*in.limit, 0);
        if (source.destinations.back() % kReadAlign != 0) {
            // Only a long token (left where the last fill put it) may start a read elsewhere.
            ASSERT_TRUE(longKept) << "fill " << fill << " read at "
                                  << source.destinations.back() % kReadAlign
                                  << " after a line start with " << kept << " bytes kept";
            ++longReads;
        }
        // The scanner matched all but `keep` bytes (or, growing, none).
        if (!growing) {
            const std::size_t k = std::min(keep, have);
            in.token = in.cursor = in.marker = in.limit - k;
            tokenAt += have - k;
            keep = c.keepStep == 0 ? c.keepFrom : (keep + c.keepStep) % 5000;
        }
    }
    EXPECT_GT(source.destinations.size(), kSize / (std::size_t{64} << 10));
    if (c.growEvery == 0) {
        EXPECT_EQ(longReads, 0U);
    }
}

const KeepCase kKeepCases[] = {
    {"NothingKept", 0, 0, 0, 0},
    {"OneByteKept", 0, 1, 0, 0},
    {"EveryKeptLength", 0, 0, 1, 0},
    {"EveryKeptLengthInShortReads", 13, 3, 7, 0},
    {"KeptPastTheMoveLimit", 5, 4000, 97, 0},
    {"LongTokensThatGrowTheBuffer", 0, 17, 0, 9},
    {"LongTokensInShortReads", 31, 5, 0, 12},
};

INSTANTIATE_TEST_SUITE_P(Keeps, InputBufferReads, ::testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tesselin
