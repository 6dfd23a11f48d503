#pragma once
// Whitespace kept as runs of one byte: a long run of leading whitespace, which is a blank line's
// if an LF follows and else one token of its own, is held this way until what follows decides,
// instead of byte for byte. A run of spaces or of TABs is one entry however long.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tesselin {

class WhitespaceRuns {
public:
    void add(const unsigned char* from, const unsigned char* to)
    {
        for (const unsigned char* at = from; at < to;) {
            const unsigned char* end =
                std::find_if(at, to, [c = *at](unsigned char b) { return b != c; });
            const auto n = static_cast<std::size_t>(end - at);
            if (!runs_.empty() && runs_.back().first == *at) {
                runs_.back().second += n;
            } else {
                runs_.emplace_back(static_cast<char>(*at), n);
            }
            size_ += n;
            at = end;
        }
    }

    std::size_t size() const { return size_; }
    std::size_t count(char c) const
    {
        std::size_t n = 0;
        for (const auto& [byte, length] : runs_)
            n += byte == c ? length : 0;
        return n;
    }

    // The bytes in order, handed to f in texts of at most `piece` bytes each.
    template <typename F> void forEachPiece(std::size_t piece, F f) const
    {
        std::vector<char> text;
        text.reserve(piece);
        for (const auto& [byte, length] : runs_) {
            for (std::size_t left = length; left > 0;) {
                const std::size_t k = std::min(left, piece - text.size());
                text.insert(text.end(), k, byte);
                left -= k;
                if (text.size() == piece) {
                    f(std::string_view(text.data(), text.size()));
                    text.clear();
                }
            }
        }
        if (!text.empty()) f(std::string_view(text.data(), text.size()));
    }

private:
    std::vector<std::pair<char, std::size_t>> runs_;
    std::size_t size_ = 0;
};

} // namespace tesselin
