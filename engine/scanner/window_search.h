#pragma once
// The long searches on a window classifier: the first byte of a class in [from, limit), a window
// of 64 bytes a step, for the searches that run over whole inputs. Compiled once per instruction
// set (the Lanes type gives a window's mask of the class; see classifier.h), so builtins and data
// only, as gb_line_windows.h says.

#include <cstddef>
#include <cstdint>

#include "engine/scanner/window_classes.h"

namespace tesselin::fast_paths {

// The classes the long searches find.
enum class SearchClass : unsigned char {
    HintMark, // 0x81-0xA0 (kWiderLead) or 0x1A (kInputEnd): the bytes the character-set hint notes
};

inline constexpr SearchClass kEverySearchClass[] = {SearchClass::HintMark};

// The byte that ends the input's text.
inline constexpr unsigned char kInputEnd = 0x1A;

// The first position in [from, limit) whose byte is in the class, or limit. Reads no byte at or
// after limit: the last bytes, fewer than a window, are classified in a copy padded with NUL,
// which is in no search class.
template <class Lanes>
const unsigned char* firstInWindows(SearchClass c, const unsigned char* from,
                                    const unsigned char* limit)
{
    constexpr std::ptrdiff_t kWindow = 64;
    for (; limit - from >= kWindow; from += kWindow) {
        if (const std::uint64_t m = Lanes::searchMask(c, from)) return from + __builtin_ctzll(m);
    }
    if (from == limit) return limit;
    unsigned char padded[kWindow] = {};
    __builtin_memcpy(padded, from, static_cast<std::size_t>(limit - from));
    const std::uint64_t m = Lanes::searchMask(c, padded);
    return m != 0 ? from + __builtin_ctzll(m) : limit;
}

} // namespace tesselin::fast_paths
