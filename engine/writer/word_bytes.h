#pragma once
// Byte operations a machine word at a time, for the short texts of most tokens (a few bytes to a
// few dozen): a loop per byte pays for its mispredicted exit at every token, and a library call
// for its own dispatch on the length. A text shorter than a word takes two overlapping smaller
// words, its first and its last bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tesselin::word_bytes {

// Masks of the eight byte lanes of a 64-bit word; narrower words take their low lanes.
constexpr std::uint64_t kLaneOnes = 0x0101010101010101U; // 0x01 in every lane
constexpr std::uint64_t kLaneBit7 = 0x8080808080808080U; // bit 7 of every lane
constexpr std::uint64_t kLaneLow7 = 0x7F7F7F7F7F7F7F7FU; // the low seven bits of every lane

// Changes for copyChanging: bit 7 of every byte set (HZ to GB) or cleared (GB to HZ).
constexpr auto setBit7 = [](std::uint64_t w) { return w | kLaneBit7; };
constexpr auto clearBit7 = [](std::uint64_t w) { return w & kLaneLow7; };

// Bit 7 of each lane of v that is zero. Exact for the lowest zero lane; a borrow may mark lanes
// above it too, which changes neither whether any lane is marked nor which is the first.
template <typename Word> constexpr Word zeroLanes(Word v)
{
    constexpr auto kOnes = static_cast<Word>(kLaneOnes);
    constexpr auto kBit7 = static_cast<Word>(kLaneBit7);
    return static_cast<Word>(static_cast<Word>(v - kOnes) & static_cast<Word>(~v) & kBit7);
}

// A word with every lane holding the byte.
template <typename Word> constexpr Word broadcast(unsigned char byte)
{
    return static_cast<Word>(static_cast<Word>(kLaneOnes) * byte);
}

// Copies n <= 16 bytes from `from` to `to` (the same place or apart) with `change` applied to
// each word. The change of a byte must not depend on its neighbours and must be idempotent, since
// the two words overlap when n is not twice a word's size.
template <typename Change>
void copyShortChanging(char* to, const char* from, std::size_t n, Change change)
{
    const auto moveTwo = [&](auto word) {
        // The first and the last sizeof word bytes, both read before either is written.
        auto last = word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(&last, from + n - sizeof word, sizeof word);
        word = static_cast<decltype(word)>(change(word));
        last = static_cast<decltype(last)>(change(last));
        std::memcpy(to, &word, sizeof word);
        std::memcpy(to + n - sizeof word, &last, sizeof word);
    };
    if (n >= 8) {
        moveTwo(std::uint64_t{});
    } else if (n >= 4) {
        moveTwo(std::uint32_t{});
    } else if (n >= 2) {
        moveTwo(std::uint16_t{});
    } else if (n == 1) {
        *to = static_cast<char>(change(static_cast<unsigned char>(*from)));
    }
}

// The same for any n: eight bytes at a time, the last word overlapping the one before it.
template <typename Change>
void copyChanging(char* to, const char* from, std::size_t n, Change change)
{
    if (n <= 16) {
        copyShortChanging(to, from, n, change);
        return;
    }
    for (std::size_t at = 0; at + 8 < n; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, from + at, 8);
        w = change(w);
        std::memcpy(to + at, &w, 8);
    }
    std::uint64_t w;
    std::memcpy(&w, from + n - 8, 8);
    w = change(w);
    std::memcpy(to + n - 8, &w, 8);
}

// memcpy, with the short copies done in place.
inline void copy(char* to, const char* from, std::size_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
        return;
    }
    copyShortChanging(to, from, n, [](auto word) { return word; });
}

// Whether the n bytes at p hold the byte.
inline bool holds(const char* p, std::size_t n, unsigned char byte)
{
    const auto in = [&](auto word, std::size_t at) {
        using Word = decltype(word);
        std::memcpy(&word, p + at, sizeof word);
        return zeroLanes(static_cast<Word>(word ^ broadcast<Word>(byte))) != 0;
    };
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8)
            if (in(std::uint64_t{}, at)) return true;
        return in(std::uint64_t{}, n - 8);
    }
    if (n >= 4) return in(std::uint32_t{}, 0) || in(std::uint32_t{}, n - 4);
    if (n >= 2) return in(std::uint16_t{}, 0) || in(std::uint16_t{}, n - 2);
    return n == 1 && static_cast<unsigned char>(p[0]) == byte;
}

} // namespace tesselin::word_bytes
