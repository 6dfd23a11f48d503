#pragma once
// What the command line needs to know of a character set beyond its iconv(3) name.

#include <optional>
#include <string>
#include <string_view>

#include "engine/charsets/gb2312_text.h"

namespace tesselin::charsets {

// True for the sets whose text may be cut after any byte below 0x30 and each piece converted
// on its own: no shift state, no byte-order mark, and such a byte is always a character by
// itself (never the second or a later byte of one). UTF-8, GBK and GB18030 are; UTF-16 and
// the ISO-2022 sets are not, and are converted in one stream.
bool cutsAtAsciiBytes(std::string_view name);

// True for the sets that hold GB2312 text byte for byte: GBK, GB18030 and GB2312 itself.
bool holdsGb2312Bytes(std::string_view name);

// True for UTF-8 under any of its spellings.
bool isUtf8(std::string_view name);

// The set the project's own tables read, for UTF-8, GB18030 and GB2312 under any of their
// spellings; nothing for the sets read through iconv(3).
std::optional<charsets::DirectSet> directSet(std::string_view name);

// True when the name carries one of iconv's "//" suffixes (//TRANSLIT, //IGNORE).
bool hasSuffix(std::string_view name);
// The name without its "//" suffixes.
std::string withoutSuffix(std::string_view name);

// The bytes of the smallest unit of the set's text: 2 for UTF-16 and UCS-2, 4 for UTF-32 and
// UCS-4, 1 for every other set. A sequence iconv refuses is left out by units.
std::size_t codeUnitBytes(std::string_view name);

} // namespace tesselin::charsets
