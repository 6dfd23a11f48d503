/*
 * Converts whole texts to and from GB2312. toGb2312 works up to the first snag and reports the
 * bytes read and written, leaving the caller to skip it or give up. The other two run to the end,
 * appending to a string and counting each unit they replace.
 */
#include "engine/charsets/gb2312_text.h"

#include <cstring>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb_walks.h"
#include "engine/charsets/tables.h"
#include "engine/charsets/utf8.h"

namespace tesselin::charsets {

namespace {

using detail::copyAscii;
using detail::pastGb2312;


// Needs no check of room: ASCII takes one byte for one, and a pair takes two for at least two of
// UTF-8.
Converted fromUtf8(std::string_view text, char* out)
{
    const detail::Tables& t = detail::tables();
    auto* to = reinterpret_cast<unsigned char*>(out);
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    std::optional<Stop> stop;
    while (p < end) {
        if (copyAscii(p, end, to)) continue;
        // The common case inline: a character of three bytes, which every GB2312 pair but
        // a few Latin and Greek letters is.
        if ((*p & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            const char32_t cp =
                (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
            // Below U+0800 the three bytes are an overlong form, which must not be mapped;
            // decodeUtf8 judges it instead.
            const std::uint16_t pair = cp >= 0x800 ? t.gb2312Pair[cp] : 0;
            if (pair != 0) {
                to[0] = static_cast<unsigned char>(pair >> 8);
                to[1] = static_cast<unsigned char>(pair & 0xFF);
                to += 2;
                p += 3;
                continue;
            }
        }
        const Decoded d = decodeUtf8(p, static_cast<std::size_t>(end - p));
        if (d.kind == Decoding::Character) {
            const std::uint16_t pair = gb2312PairOf(d.codePoint);
            if (pair != 0) {
                to[0] = static_cast<unsigned char>(pair >> 8);
                to[1] = static_cast<unsigned char>(pair & 0xFF);
                to += 2;
                p += d.length;
                continue;
            }
            // The euro sign, E2 82 AC, has no pair, so it stops here with length 3 and U+20AC, and
            // p still before it.
            stop = Stop{Snag::NoGbForm, d.length, d.codePoint};
        } else {
            stop =
                Stop{d.kind == Decoding::Invalid ? Snag::Invalid : Snag::Incomplete, d.length, 0};
        }
        break;
    }
    return {static_cast<std::size_t>(p - begin),
            static_cast<std::size_t>(reinterpret_cast<char*>(to) - out), stop};
}

} // namespace

Converted toGb2312(DirectSet set, std::string_view text, char* out)
{
    // With true, a valid GB18030 character outside GB2312 stops the copy as NoGbForm.
    return set == DirectSet::Utf8 ? fromUtf8(text, out) : detail::copiedGb(set, text, out, true);
}

std::uint64_t gb2312ToUtf8(std::string_view gb, std::string& out)
{
    return detail::appendUtf8<false>(gb, out);
}

std::uint64_t gb2312Kept(std::string_view gb, std::string& out, std::string_view replacement)
{
    const detail::Tables& t = detail::tables();
    const auto* const begin = reinterpret_cast<const unsigned char*>(gb.data());
    const auto* const end = begin + gb.size();
    const auto* p = begin;
    // Start of the stretch not yet appended.
    const auto* kept = p;
    std::uint64_t replaced = 0;
    while ((p = pastGb2312(t, p, end)) < end) {
        out.append(reinterpret_cast<const char*>(kept), static_cast<std::size_t>(p - kept));
        const Decoded d = decodeGb2312(p, static_cast<std::size_t>(end - p));
        // Units are measured as GB2312, not GB18030: in 81 30 only 81 is replaced and the digit is
        // kept. An incomplete unit is a lone lead byte at the end, so one byte is right there too.
        p += d.kind == Decoding::Invalid ? d.length : 1;
        kept = p;
        out.append(replacement);
        ++replaced;
    }
    // Appends the tail, which is the whole text when nothing was replaced.
    out.append(reinterpret_cast<const char*>(kept), static_cast<std::size_t>(p - kept));
    return replaced;
}

} // namespace tesselin::charsets
