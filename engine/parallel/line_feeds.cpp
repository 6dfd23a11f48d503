#include "engine/parallel/line_feeds.h"

#include <algorithm>
#include <cstddef>

namespace tesselin::pieces {

long countLineFeeds(std::string_view text)
{
    // A byte lane cannot overflow within a block, and a block is whole vectors of 16 bytes.
    constexpr std::size_t kBlock = 240;
    long lines = 0;
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::size_t end = std::min(text.size(), at + kBlock);
        unsigned char found = 0;
        for (std::size_t i = at; i < end; ++i)
            found = static_cast<unsigned char>(found + (text[i] == '\n' ? 1 : 0));
        lines += found;
    }
    return lines;
}

} // namespace tesselin::pieces
