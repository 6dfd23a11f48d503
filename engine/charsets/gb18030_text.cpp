/*
 * Converts whole texts to and from GB18030, passing quickly over the common characters and
 * decoding single units where that fails. toGb18030 stops at the first snag and reports how far it
 * read and wrote, so that the caller can deal with the snag and go on from there. The conversions
 * from GB18030 do not stop: they append to a string, put a replacement for each unit they cannot
 * keep, and count the replacements. All of them rest on the shared tables and on the one-character
 * decoders.
 */
#include "engine/charsets/gb18030_text.h"

#include <algorithm>
#include <cstring>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb_walks.h"
#include "engine/charsets/tables.h"
#include "engine/charsets/utf8.h"

namespace tesselin::charsets {

namespace {

using detail::asciiWord;
using detail::copyAscii;
using detail::pastGb2312;

// The loop in fromUtf8 wants this much room before every step, even for a single letter: with less
// than eight bytes left it takes nothing more and reports no stop.
constexpr std::size_t kStepBytes = 8;              // eight ASCII bytes, or one character

bool continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Writes a GB18030 code as the tables hold it (the first byte highest) at `to`; its length.
std::size_t putCode(std::uint32_t code, unsigned char* to)
{
    if (code <= 0xFFFF) {
        to[0] = static_cast<unsigned char>(code >> 8);
        to[1] = static_cast<unsigned char>(code & 0xFF);
        return 2;
    }
    for (int k = 0; k < 4; ++k)
        to[k] = static_cast<unsigned char>(code >> (24 - 8 * k));
    return 4;
}

// Only for a decoding that failed; a Character would come out as Invalid.
Stop stopAt(const Decoded& d)
{
    return {d.kind == Decoding::Incomplete ? Snag::Incomplete : Snag::Invalid, d.length, 0};
}

// Running out of room also ends the loop with no stop set, so a caller must compare `taken` with
// the text's size to know whether all was converted.
Converted fromUtf8(std::string_view text, char* out, std::size_t room)
{
    const detail::Tables& t = detail::tables();
    auto* to = reinterpret_cast<unsigned char*>(out);
    const auto* const toEnd = to + room;
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    std::optional<Stop> stop;
    // Each step writes at most kStepBytes.
    while (p < end && toEnd - to >= static_cast<std::ptrdiff_t>(kStepBytes)) {
        if (copyAscii(p, end, to)) continue;
        // The common cases inline: a character of three bytes (CJK) or two (Latin, the middle
        // dot) in the BMP, whose code the table holds.
        std::uint32_t code = 0; // 0: the general case below
        std::size_t length = 0;
        // The length is tested before p[1] and p[2] are read; a character cut by the end goes on
        // to decodeUtf8, which reports it.
        if ((*p & 0xF0) == 0xE0 && end - p >= 3 && continuation(p[1]) && continuation(p[2])) {
            // E2 80 94 gives 0x2000 + 0 + 0x14 = U+2014, written as A1 AA.
            const char32_t cp =
                (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
            code = cp >= 0x800 ? t.bmpCode[cp] : 0; // an overlong form or a surrogate has none
            length = 3;
        } else if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && continuation(p[1])) {
            // Leads from 0xC2 keep the result at U+0080 or above: C2 B7 gives U+00B7.
            code = t.bmpCode[(char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu)];
            length = 2;
        }
        if (code != 0) {
            to += putCode(code, to);
            p += length;
            continue;
        }
        const Decoded d = decodeUtf8(p, static_cast<std::size_t>(end - p));
        if (d.kind == Decoding::Character) {
            const std::size_t n = encodeGb18030(d.codePoint, to);
            if (n != 0) {
                to += n;
                p += d.length;
                continue;
            }
            // p stays at the character, so `taken` ends just before it and `length` tells the
            // caller how much to skip.
            stop = Stop{Snag::NoGbForm, d.length, d.codePoint};
        } else {
            stop = stopAt(d);
        }
        break;
    }
    return {static_cast<std::size_t>(p - begin),
            static_cast<std::size_t>(reinterpret_cast<char*>(to) - out), stop};
}

} // namespace

Converted toGb18030(DirectSet set, std::string_view text, char* out, std::size_t room)
{
    // The copying branch ignores `room`; false lets through characters that GB2312 lacks.
    return set == DirectSet::Utf8 ? fromUtf8(text, out, room)
                                  : detail::copiedGb(set, text, out, false);
}

std::size_t gb18030UnitBytes(const char* p, std::size_t left)
{
    const Decoded d = decodeGb18030(reinterpret_cast<const unsigned char*>(p), left);
    // Never 0, so a caller stepping by units always moves on.
    return d.length > 0 ? d.length : 1;
}

std::uint64_t gb18030ToUtf8(std::string_view gb, std::string& out)
{
    return detail::appendUtf8<true>(gb, out);
}

namespace {

// GB18030 bytes appended to `out`: ASCII and GB2312's pairs as they are, and each other unit as
// it is when `keep` says so of its decoding, as `replacement` otherwise.
template <typename Keep>
std::uint64_t keptOrReplaced(std::string_view gb, std::string& out, std::string_view replacement,
                             Keep keep)
{
    const detail::Tables& t = detail::tables();
    const auto* const begin = reinterpret_cast<const unsigned char*>(gb.data());
    const auto* const end = begin + gb.size();
    const auto* p = begin;
    // Start of the bytes passed over but not yet appended. They go out in one append when a unit
    // is replaced or the text ends, so `gb` must not view `out`, whose storage may move.
    const auto* kept = p;
    std::uint64_t replaced = 0;
    while ((p = pastGb2312(t, p, end)) < end) {
        const Decoded d = decodeGb18030(p, static_cast<std::size_t>(end - p));
        if (keep(d)) {
            p += d.length;
            continue;
        }
        out.append(reinterpret_cast<const char*>(kept), static_cast<std::size_t>(p - kept));
        p += d.length;
        kept = p;
        out.append(replacement);
        ++replaced;
    }
    out.append(reinterpret_cast<const char*>(kept), static_cast<std::size_t>(p - kept));
    return replaced;
}

} // namespace

std::uint64_t gb18030Checked(std::string_view gb, std::string& out, std::string_view replacement)
{
    // A character cut by the end is replaced once, as its decoding covers all the bytes left.
    return keptOrReplaced(gb, out, replacement,
                          [](const Decoded& d) { return d.kind == Decoding::Character; });
}

std::uint64_t gb18030AsGb2312(std::string_view gb, std::string& out, std::string_view replacement)
{
    // pastGb2312 stops only at what is not GB2312, so each unit that reaches the test is replaced.
    // A four-byte character gives one replacement.
    return keptOrReplaced(gb, out, replacement, [](const Decoded&) { return false; });
}

std::uint64_t gb18030Characters(const char* begin, const char* end)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* const stop = reinterpret_cast<const unsigned char*>(end);
    std::uint64_t n = 0;
    while (p < stop) {
        if (stop - p >= 8 && asciiWord(p)) {
            p += 8;
            n += 8;
            continue;
        }
        std::size_t length = 1;
        // A digit as second byte marks a four-byte code: 81 30 81 30 counts as one, and so does B0
        // A1. Nothing is validated.
        if (*p >= 0x80) length = stop - p >= 2 && p[1] >= 0x30 && p[1] <= 0x39 ? 4 : 2;
        // Keeps p from passing the end when the last character is cut; it still counts as one.
        p += std::min<std::size_t>(length, static_cast<std::size_t>(stop - p));
        ++n;
    }
    return n;
}

} // namespace tesselin::charsets
