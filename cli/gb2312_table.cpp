/*
 * Asks iconv once about each GB2312 pair, keeps the answers in two lookup tables, and converts
 * whole texts from those alone. One loop in the constructor fills both tables, so a pair is known
 * in both directions or in neither. After that the shared instance is only read, so several
 * threads can convert at once. Both conversions size the output for the worst case, write through
 * a bare pointer and trim at the end; after a false return the output holds leftovers and must not
 * be used.
 */
#include "cli/gb2312_table.h"

#include "cli/iconv_handle.h"

namespace tesselin::cli {

namespace {

constexpr std::size_t kFail = static_cast<std::size_t>(-1);

// One conversion of a whole short text; empty when iconv refuses any of it.
std::string convertShort(IconvHandle& cd, std::string_view text)
{
    // The descriptor is reused for thousands of pairs, so nothing of a refused one may carry over
    // into the next.
    cd.reset();
    char buf[16];
    const char* in = text.data();
    std::size_t inLeft = text.size();
    char* out = buf;
    std::size_t outLeft = sizeof buf;
    if (cd.convert(in, inLeft, out, outLeft) == kFail || inLeft != 0) return {};
    return {buf, sizeof buf - outLeft};
}

} // namespace

const Gb2312Table& Gb2312Table::get()
{
    // Initialisation of a local static is thread-safe: the first caller builds the table while
    // others wait.
    static const Gb2312Table table;
    return table;
}

Gb2312Table::Gb2312Table() : gb_(0x10000, 0)
{
    IconvHandle decode("UTF-8", "GB2312");
    IconvHandle encode("GB2312", "UTF-8");
    if (!decode.valid() || !encode.valid()) return; // an empty table: iconv does every piece
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = convertShort(decode, pair);
            // A refused decode comes back empty and fails the size test here.
            if (utf8.size() < 2 || utf8.size() > 3 || convertShort(encode, utf8) != pair) continue;
            std::uint32_t packed = static_cast<std::uint32_t>(utf8.size()) << 24;
            // Bytes E4 B8 AD: the mask leaves 4, then 0x138, then 0x4E2D; packed becomes
            // 0x03ADB8E4.
            char32_t cp = static_cast<unsigned char>(utf8[0]) & (utf8.size() == 2 ? 0x1F : 0x0F);
            for (std::size_t k = 0; k < utf8.size(); ++k) {
                packed |= std::uint32_t{static_cast<unsigned char>(utf8[k])} << (8 * k);
                if (k > 0) cp = (cp << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3F);
            }
            utf8_[static_cast<std::size_t>((lead - 0xA1) * 94 + (trail - 0xA1))] = packed;
            gb_[cp] = static_cast<std::uint16_t>((lead << 8) | trail);
        }
    }
}

bool Gb2312Table::toUtf8(std::string_view gb, std::string& out) const
{
    // Two bytes become at most three, so half as much again is enough.
    out.resize(gb.size() + gb.size() / 2 + 4);
    char* to = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
    const auto* const end = p + gb.size();
    while (p < end) {
        if (*p < 0x80) {
            *to++ = static_cast<char>(*p++);
            continue;
        }
        // The length is tested before p[1] is read, and the ranges keep the index below 94 * 94.
        if (end - p < 2 || p[0] < 0xA1 || p[0] > 0xFE || p[1] < 0xA1 || p[1] > 0xFE) return false;
        const std::uint32_t packed =
            utf8_[static_cast<std::size_t>((p[0] - 0xA1) * 94 + (p[1] - 0xA1))];
        if (packed == 0) return false;
        const std::uint32_t n = packed >> 24;
        for (std::uint32_t k = 0; k < n; ++k)
            *to++ = static_cast<char>((packed >> (8 * k)) & 0xFF);
        p += 2;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

bool Gb2312Table::fromUtf8(std::string_view utf8, std::string& out) const
{
    // No character grows: three bytes or two become two.
    out.resize(utf8.size());
    char* to = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            *to++ = static_cast<char>(*p++);
            continue;
        }
        char32_t cp = 0;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII.
        if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            cp = (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
            p += 2;
        } else if (*p >= 0xE0 && *p <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
            cp = (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
            if (cp < 0x800) return false; // an overlong form is no UTF-8
            p += 3;
        } else {
            return false;
        }
        // Three bytes give at most 0xFFFF, the last index of gb_.
        const std::uint16_t pair = gb_[cp];
        if (pair == 0) return false;
        *to++ = static_cast<char>(pair >> 8);
        *to++ = static_cast<char>(pair & 0xFF);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

} // namespace tesselin::cli
