#pragma once
// What decoding one character of a text gives.

#include <cstddef>

namespace tesselin::charsets {

enum class Decoding {
    Character,  // codePoint, in `length` bytes
    Invalid,    // `length` bytes that are no character; the next byte may begin one
    Incomplete, // the text ends inside a character: `length` is all that is left
};

struct Decoded {
    Decoding kind = Decoding::Invalid;
    char32_t codePoint = 0;
    std::size_t length = 0;
};

} // namespace tesselin::charsets
