#pragma once
// Whole texts between GB18030 bytes, which the engine reads when its input is in a set other
// than GB2312, and UTF-8 or GB18030 itself, by the tables of gb18030.h. GB18030 holds every
// character but 24 of the private use area (U+E78D-U+E796, U+E816 ..., which its newer
// edition gave proper code points instead), so the conversion to it stops at bytes that are no
// character of the set and, rarely, at one of those; the conversion from it writes each unit that
// is no GB18030 character (or, for GB2312, no GB2312 character) as a replacement, counts it, and
// keeps the character after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/charsets/gb2312_text.h"

namespace tesselin::charsets {

// The room toGb18030 needs to convert some of a text: UTF-8 may become longer (U+0080-U+07FF
// take two bytes of UTF-8 and four of GB18030).
constexpr std::size_t kGb18030MinRoom = 16;

// `text` in `set` written to the `room` bytes at `out` as GB18030, up to the first byte
// sequence that is no character of the set or character without a code (NoGbForm), or, without a
// stop, as much as fits when room runs short (at least some when room >= kGb18030MinRoom).
// GB18030 and GB2312 text is checked and copied: room must be text.size() for them.
Converted toGb18030(DirectSet set, std::string_view text, char* out, std::size_t room);

// The bytes of the GB18030 unit at p, of the `left` bytes there (at least 1): a character, or
// the bytes that are no character and that a reader leaves out as one.
std::size_t gb18030UnitBytes(const char* p, std::size_t left);

// GB18030 bytes appended to `out` as UTF-8; each unit that is no GB18030 character becomes
// U+FFFD. Returns how many did.
std::uint64_t gb18030ToUtf8(std::string_view gb, std::string& out);

// GB18030 bytes appended to `out` as they are; each unit that is no GB18030 character becomes
// `replacement`. Returns how many did.
std::uint64_t gb18030Checked(std::string_view gb, std::string& out, std::string_view replacement);

// GB18030 bytes appended to `out` as GB2312 bytes: ASCII and the pairs GB2312 defines as they
// are, each other unit (a character GB2312 lacks, or bytes that are none) as `replacement`.
// Returns how many were.
std::uint64_t gb18030AsGb2312(std::string_view gb, std::string& out, std::string_view replacement);

// The characters of whole GB18030 characters in [begin, end): one per ASCII byte, one per two
// or four bytes.
std::uint64_t gb18030Characters(const char* begin, const char* end);

} // namespace tesselin::charsets
