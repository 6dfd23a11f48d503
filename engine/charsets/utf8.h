#pragma once
// UTF-8, one character at a time. A byte sequence that is no character is taken as its longest
// start that could begin one (Unicode's "maximal subpart"), so the character after it is kept.

#include <cstddef>
#include <string>

#include "engine/charsets/decoded.h"

namespace tesselin::charsets {

// The character at p, of the `left` bytes there (at least 1).
inline Decoded decodeUtf8(const unsigned char* p, std::size_t left)
{
    const unsigned char b = p[0];
    if (b < 0x80) return {Decoding::Character, b, 1};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;  // no overlong form
        if (b == 0xED) high = 0x9F; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07u;
        if (b == 0xF0) low = 0x90;  // no overlong form
        if (b == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        return {Decoding::Invalid, 0, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k == left) return {Decoding::Incomplete, 0, left};
        const unsigned char c = p[k];
        if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) return {Decoding::Invalid, 0, k};
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return {Decoding::Character, cp, length};
}

// Appends the UTF-8 form of cp (at most U+10FFFF).
inline void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace tesselin::charsets
