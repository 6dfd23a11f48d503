#pragma once
// GB2312 and UTF-8 by table, the common case of a piece without a call per character: ASCII and
// the characters GB2312 has. The table is made once from iconv(3) itself: every GB2312 pair
// decoded to UTF-8, and kept only where UTF-8 encodes back to the same pair, so a piece it
// converts comes out as iconv gives it. A piece with anything else is left to iconv whole.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesselin::cli {

class Gb2312Table {
public:
    static const Gb2312Table& get();

    // `gb` in UTF-8 into `out`; false when a byte is no ASCII and starts no pair of the table.
    bool toUtf8(std::string_view gb, std::string& out) const;
    // `utf8` in GB2312 into `out`; false at anything but ASCII and characters of the table
    // (another character, a sequence that is no UTF-8, a character cut by the end).
    bool fromUtf8(std::string_view utf8, std::string& out) const;

private:
    Gb2312Table();

    // By pair, (lead - 0xA1) * 94 + (trail - 0xA1): its UTF-8 bytes, the first in the low byte,
    // and their count in the high byte; 0 for none.
    std::array<std::uint32_t, 94 * 94> utf8_{};
    // By code point below 0x10000: the pair, lead byte high; 0 for none.
    std::vector<std::uint16_t> gb_;
};

} // namespace tesselin::cli
