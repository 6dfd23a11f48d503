#pragma once
// What the command line needs to know of a character set beyond its iconv(3) name.

#include <string>
#include <string_view>

namespace tesselin::cli {

// True for the sets whose text may be cut after any byte below 0x30 and each piece converted
// on its own: no shift state, no byte-order mark, and such a byte is always a character by
// itself (never the second or a later byte of one). UTF-8, GBK and GB18030 are; UTF-16 and
// the ISO-2022 sets are not, and are converted in one stream.
bool cutsAtAsciiBytes(std::string_view name);

// True for the sets that hold GB2312 text byte for byte: GBK and GB2312 itself.
bool holdsGb2312Bytes(std::string_view name);

// True for UTF-8 under any of its spellings.
bool isUtf8(std::string_view name);

} // namespace tesselin::cli
