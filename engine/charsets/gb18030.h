#pragma once
// GB18030 by the project's own tables (gb18030_table.inc, made from the C library's converter
// by generate_gb18030_table.cpp), one character at a time, and GB2312 as the part of its
// two-byte codes that GB2312 defines: A1AA is U+2014 and A1A4 is U+00B7 in both.

#include <cstddef>
#include <cstdint>

#include "engine/charsets/decoded.h"

namespace tesselin::charsets {

// The character at p, of the `left` bytes there (at least 1). An invalid lead byte, or one
// whose next byte cannot follow it, is one invalid byte; a four-byte shape that is no code is
// four.
Decoded decodeGb18030(const unsigned char* p, std::size_t left);

// The GB18030 code of cp in out[0..3]: its length (1, 2 or 4), or 0 when it has none (a
// surrogate, or past U+10FFFF).
std::size_t encodeGb18030(char32_t cp, unsigned char* out);

// True for the pairs (lead and trail 0xA1-0xFE) that GB2312 defines.
bool isGb2312Pair(unsigned char lead, unsigned char trail);

// The character of GB2312 bytes at p: ASCII, or a pair GB2312 defines. A pair of bytes from
// 0xA1 that GB2312 does not define is two invalid bytes; any other byte from 0x80 is one.
Decoded decodeGb2312(const unsigned char* p, std::size_t left);

// The GB2312 pair of cp, lead byte high; 0 when GB2312 has none (ASCII included).
std::uint16_t gb2312PairOf(char32_t cp);

} // namespace tesselin::charsets
