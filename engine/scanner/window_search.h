#pragma once
// The long searches on a window classifier, for those that run over whole inputs: the first byte
// of a class in [from, limit), and how many bytes of it are there, a window of 64 bytes a step.
// Compiled once per instruction set (the Lanes type gives a window's mask of the class; see
// classifier.h), so builtins and data only, as gb_line_windows.h says.

#include <cstddef>
#include <cstdint>

#include "engine/scanner/window_classes.h"

namespace tesselin::fast_paths {

// The classes the long searches find.
enum class SearchClass : unsigned char {
    HintMark, // 0x81-0xA0 (kWiderLead) or 0x1A (kInputEnd): the bytes the character-set hint notes
    LineFeed, // LF
};

inline constexpr SearchClass kEverySearchClass[] = {SearchClass::HintMark, SearchClass::LineFeed};

// The byte that ends the input's text.
inline constexpr unsigned char kInputEnd = 0x1A;

namespace window_search {

constexpr std::ptrdiff_t kWindow = 64;

// Calls `each` with the mask of every window of [from, limit) in turn, until it returns true.
// Reads no byte at or after limit: the last bytes, fewer than a window, are classified in a copy
// padded with NUL, which is in no search class.
template <class Lanes, SearchClass c, class Each>
inline void eachWindowMask(const unsigned char* from, const unsigned char* limit, Each each)
{
    for (; limit - from >= kWindow; from += kWindow) {
        if (each(from, Lanes::template searchMask<c>(from))) return;
    }
    if (from == limit) return;
    unsigned char padded[kWindow] = {};
    __builtin_memcpy(padded, from, static_cast<std::size_t>(limit - from));
    each(from, Lanes::template searchMask<c>(padded));
}

template <class Lanes, SearchClass c>
const unsigned char* firstIn(const unsigned char* from, const unsigned char* limit)
{
    const unsigned char* found = limit;
    eachWindowMask<Lanes, c>(from, limit, [&found](const unsigned char* w, std::uint64_t m) {
        if (m != 0) found = w + __builtin_ctzll(m);
        return m != 0;
    });
    return found;
}

template <class Lanes, SearchClass c>
long countIn(const unsigned char* from, const unsigned char* limit)
{
    long n = 0;
    eachWindowMask<Lanes, c>(from, limit, [&n](const unsigned char*, std::uint64_t m) {
        n += __builtin_popcountll(m);
        return false;
    });
    return n;
}

} // namespace window_search

// The first position in [from, limit) whose byte is in the class, or limit.
template <class Lanes>
const unsigned char* firstInWindows(SearchClass c, const unsigned char* from,
                                    const unsigned char* limit)
{
    switch (c) {
    case SearchClass::HintMark:
        return window_search::firstIn<Lanes, SearchClass::HintMark>(from, limit);
    case SearchClass::LineFeed:
        return window_search::firstIn<Lanes, SearchClass::LineFeed>(from, limit);
    }
    return limit;
}

// The bytes of [from, limit) in the class.
template <class Lanes>
long countInWindows(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    switch (c) {
    case SearchClass::HintMark:
        return window_search::countIn<Lanes, SearchClass::HintMark>(from, limit);
    case SearchClass::LineFeed:
        return window_search::countIn<Lanes, SearchClass::LineFeed>(from, limit);
    }
    return 0;
}

} // namespace tesselin::fast_paths
