#pragma once
// The walks that the text conversions share: over ASCII and GB2312 characters, whose bytes are
// the same in GB2312, GBK and GB18030 text, and from GB text to UTF-8. Inside the character-set
// library only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb2312_text.h"
#include "engine/charsets/tables.h"

namespace tesselin::charsets::detail {

// True when the eight bytes at p are all ASCII.
inline bool asciiWord(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// Copies the ASCII at p to `to`, eight bytes at once where they are; false when p's byte is
// none.
template <typename Byte>
inline bool copyAscii(const unsigned char*& p, const unsigned char* end, Byte*& to)
{
    if (end - p >= 8 && asciiWord(p)) {
        std::memcpy(to, p, 8);
        to += 8;
        p += 8;
        return true;
    }
    if (*p >= 0x80) return false;
    *to++ = static_cast<Byte>(*p++);
    return true;
}

// True for the two bytes at p when they are a pair GB2312 defines.
inline bool definedPair(const Tables& t, const unsigned char* p)
{
    return p[0] >= 0xA1 && p[0] <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE &&
           t.gb2312Utf8[(p[0] - 0xA1) * 94 + (p[1] - 0xA1)] != 0;
}

// The first byte from p on that is neither ASCII nor the start of a GB2312 character, or end.
inline const unsigned char* pastGb2312(const Tables& t, const unsigned char* p,
                                       const unsigned char* end)
{
    while (p < end) {
        if (end - p >= 8 && asciiWord(p)) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        if (end - p >= 2 && definedPair(t, p)) {
            p += 2;
            continue;
        }
        break;
    }
    return p;
}

// GB18030 or GB2312 text (`set`) copied to `out` up to its first unit that is no character of
// the set, or with `gb2312Only` up to its first that is no GB2312 character: ASCII and GB2312's
// pairs are the same bytes in both.
inline Converted copiedGb(DirectSet set, std::string_view text, char* out, bool gb2312Only)
{
    const Tables& t = tables();
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    std::optional<Stop> stop;
    while ((p = pastGb2312(t, p, end)) < end) {
        const auto left = static_cast<std::size_t>(end - p);
        const Decoded d =
            set == DirectSet::Gb18030 ? decodeGb18030(p, left) : decodeGb2312(p, left);
        if (d.kind == Decoding::Character && !gb2312Only) {
            p += d.length;
            continue;
        }
        if (d.kind == Decoding::Character) {
            stop = Stop{Snag::NoGbForm, d.length, d.codePoint};
        } else {
            stop =
                Stop{d.kind == Decoding::Invalid ? Snag::Invalid : Snag::Incomplete, d.length, 0};
        }
        break;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    std::memcpy(out, begin, taken);
    return {taken, taken, stop};
}

// U+FFFD in UTF-8.
inline constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// Writes cp (at most U+10FFFF) as UTF-8 at `to`; its length.
inline std::size_t putUtf8(char32_t cp, char* to)
{
    if (cp < 0x10000) {
        const auto b = static_cast<unsigned>(cp);
        if (cp < 0x80) {
            to[0] = static_cast<char>(b);
            return 1;
        }
        if (cp < 0x800) {
            to[0] = static_cast<char>(0xC0 | (b >> 6));
            to[1] = static_cast<char>(0x80 | (b & 0x3F));
            return 2;
        }
        to[0] = static_cast<char>(0xE0 | (b >> 12));
        to[1] = static_cast<char>(0x80 | ((b >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (b & 0x3F));
        return 3;
    }
    const auto b = static_cast<unsigned>(cp);
    to[0] = static_cast<char>(0xF0 | (b >> 18));
    to[1] = static_cast<char>(0x80 | ((b >> 12) & 0x3F));
    to[2] = static_cast<char>(0x80 | ((b >> 6) & 0x3F));
    to[3] = static_cast<char>(0x80 | (b & 0x3F));
    return 4;
}

// GB text appended to `out` as UTF-8: ASCII and the pairs GB2312 defines by their table; with
// `all18030` every other two-byte code of a BMP character by the table of all and the rest
// decoded as GB18030, without it every other unit (a pair of bytes from 0xA1, or another byte)
// as no character. A unit that is no character becomes U+FFFD and the character after it is
// kept. Returns how many did.
template <bool all18030> std::uint64_t appendUtf8(std::string_view gb, std::string& out)
{
    const Tables& t = tables();
    // Room for three bytes of UTF-8 for each two of GB18030 (four for four, one for one),
    // with some to spare: it stays enough for what is left as long as no single byte becomes
    // U+FFFD, three bytes for one, and grows then.
    const auto roomFor = [](std::size_t left) { return left + left / 2 + 16; };
    const std::size_t start = out.size();
    out.resize(start + roomFor(gb.size()));
    char* to = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
    const auto* const end = p + gb.size();
    std::uint64_t replaced = 0;
    while (p < end) {
        if (copyAscii(p, end, to)) continue;
        // GB2312's pairs by their own table, the other two-byte codes by the table of all.
        std::uint32_t packed = 0;
        if (end - p >= 2 && p[0] >= 0xA1 && p[0] <= 0xFE && p[1] >= 0xA1 && p[1] <= 0xFE)
            packed = t.gb2312Utf8[(p[0] - 0xA1) * 94 + (p[1] - 0xA1)];
        if (all18030 && packed == 0 && end - p >= 2 && p[0] >= 0x81 && p[0] <= 0xFE &&
            ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFE)))
            packed = t.twoByteUtf8[twoByteIndex(p[0], p[1])];
        if (packed != 0) {
            to[0] = static_cast<char>(packed & 0xFF);
            to[1] = static_cast<char>((packed >> 8) & 0xFF);
            to[2] = static_cast<char>((packed >> 16) & 0xFF);
            to += packed >> 24;
            p += 2;
            continue;
        }
        if constexpr (all18030) {
            const Decoded d = decodeGb18030(p, static_cast<std::size_t>(end - p));
            p += d.length;
            if (d.kind == Decoding::Character) {
                to += putUtf8(d.codePoint, to);
                continue;
            }
        } else {
            // A pair GB2312 does not define is one unit; any other byte is one by itself.
            const Decoded d = decodeGb2312(p, static_cast<std::size_t>(end - p));
            p += d.kind == Decoding::Invalid ? d.length : 1;
        }
        const auto written = static_cast<std::size_t>(to - out.data());
        const std::size_t need =
            written + kFffd.size() + roomFor(static_cast<std::size_t>(end - p));
        if (need > out.size()) {
            out.resize(need + out.size() / 8);
            to = out.data() + written;
        }
        std::memcpy(to, kFffd.data(), kFffd.size());
        to += kFffd.size();
        ++replaced;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return replaced;
}

} // namespace tesselin::charsets::detail
