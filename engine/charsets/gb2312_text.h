#pragma once
// Whole texts between GB2312 bytes, the engine's own, and UTF-8 or GB18030, by the tables of
// gb18030.h. To GB2312: a text converted up to the first place where it holds no character
// that GB2312 has, which the caller leaves out or stops at. From GB2312: every unit that is no
// GB2312 character written as a replacement and counted, and the character after it kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesselin::charsets {

// The sets read without iconv(3).
enum class DirectSet { Utf8, Gb18030, Gb2312 };

enum class Snag {
    NoGbForm,   // a character the target lacks (GB2312; for GB18030 a few private-use ones)
    Invalid,    // bytes that are no character of the set
    Incomplete, // the text ends inside a character
};

// Where a conversion to GB2312 stopped: `length` bytes there to leave out (all that is left,
// when Incomplete).
struct Stop {
    Snag snag = Snag::Invalid;
    std::size_t length = 0;
    char32_t codePoint = 0;
};

struct Converted {
    std::size_t taken = 0;    // bytes of the text converted, up to the stop
    std::size_t written = 0;  // GB2312 bytes written for them
    std::optional<Stop> stop; // nothing when the whole text was converted
};

// `text` in `set` written to `out` as GB2312, up to the first snag. `out` has room for
// text.size() bytes: GB2312 is never longer than the text it comes from. The time taken is in
// step with the bytes taken, so a caller that goes on after each stop converts in one pass.
Converted toGb2312(DirectSet set, std::string_view text, char* out);

// GB2312 bytes appended to `out` as UTF-8; each unit that is no GB2312 character (a pair of
// bytes from 0xA1 GB2312 does not define, or another byte from 0x80) becomes U+FFFD. Returns
// how many did.
std::uint64_t gb2312ToUtf8(std::string_view gb, std::string& out);

// GB2312 bytes appended to `out` as they are, for a set that holds them byte for byte (GB18030,
// GBK); each unit that is no GB2312 character becomes `replacement`. Returns how many did.
std::uint64_t gb2312Kept(std::string_view gb, std::string& out, std::string_view replacement);

} // namespace tesselin::charsets
