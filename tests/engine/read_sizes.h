#pragma once
// Inputs delivered in reads of chosen sizes. A token must come out the same however the reads
// cut it (a run taken beyond the automaton included), so the exactness tests and the fuzz
// targets run the same bytes at several read sizes and compare every result.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "engine/tuned_run.h"

namespace tesselin::test {

// At most `size` bytes a read; with a seed, each read a random size from 1 to `size` instead,
// the same sizes for the same seed.
struct ReadSizes {
    std::size_t size;
    std::uint32_t seed = 0;
};

inline std::string describe(const ReadSizes& r)
{
    const std::string size = std::to_string(r.size);
    return r.seed == 0
               ? size + "-byte reads"
               : "random reads of 1 to " + size + " bytes (seed " + std::to_string(r.seed) + ")";
}

// How a source can be read: only in order (a pipe), or also by offset (a regular file), from
// which the scanner reads a long token's held bytes again instead of copying them aside.
enum class Reads { InOrder, AlsoByOffset };

class ReadSizeSource final : public ByteSource, public PositionalSource {
public:
    ReadSizeSource(std::string_view bytes, ReadSizes sizes, Reads reads = Reads::InOrder)
        : bytes_(bytes), sizes_(sizes), random_(sizes.seed), reads_(reads)
    {
    }
    PositionalSource* positional() override
    {
        return reads_ == Reads::AlsoByOffset ? this : nullptr;
    }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto at = std::min(static_cast<std::size_t>(offset), bytes_.size());
        const std::size_t k = std::min(cap, bytes_.size() - at);
        std::memcpy(buf, bytes_.data() + at, k);
        return static_cast<long>(k);
    }

    long read(char* buf, std::size_t cap) override
    {
        std::size_t k = sizes_.size;
        if (sizes_.seed != 0) {
            // xorshift32: a fixed sequence of sizes for a seed, the same on every machine.
            random_ ^= random_ << 13;
            random_ ^= random_ >> 17;
            random_ ^= random_ << 5;
            k = 1 + random_ % sizes_.size;
        }
        k = std::min({k, cap, bytes_.size() - pos_});
        std::memcpy(buf, bytes_.data() + pos_, k);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool rewind() override
    {
        pos_ = 0;
        random_ = sizes_.seed;
        return true;
    }

private:
    std::string_view bytes_;
    ReadSizes sizes_;
    std::uint32_t random_;
    Reads reads_;
    std::size_t pos_ = 0;
};

// tuning.tokenPiece: the size from which a long token whose output is certain goes to its rule
// in pieces, or is held until its rule is decided; 1 cuts or holds every such token at every
// read.
inline MemoryRun convertInReads(const RunSettings& settings, std::string_view input,
                                Command command, ReadSizes sizes, const RunTuning& tuning = {},
                                Reads reads = Reads::InOrder)
{
    ReadSizeSource source(input, sizes, reads);
    return convertSource(settings, source, command, LineEnd::CrLf, tuning);
}

// Reads that split every token at every place (1, 2, 3, 5 and 7 bytes), the input buffer's own
// 64 KiB, and random sizes small and large.
inline const std::vector<ReadSizes>& everyReadSize()
{
    static const std::vector<ReadSizes> sizes = {
        {1}, {2}, {3}, {5}, {7}, {64 * 1024}, {9, 1}, {40, 2}, {4096, 3}, {70000, 4},
    };
    return sizes;
}

// Reads around the input buffer's own size, for inputs too long for the tiny ones.
inline const std::vector<ReadSizes>& largeReadSizes()
{
    static const std::vector<ReadSizes> sizes = {
        {std::size_t{64} << 10}, {(std::size_t{64} << 10) - 1}, {70000, 4}, {4096, 3}};
    return sizes;
}

} // namespace tesselin::test
