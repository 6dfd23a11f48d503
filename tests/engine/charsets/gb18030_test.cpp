// The GB18030 and GB2312 tables against the C library's converters (iconv(3)), on every code
// point U+0000-U+10FFFF but the surrogates, in both directions, and on every two-byte and
// four-byte code.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

#include "engine/charsets/gb18030.h"

namespace tesselin::charsets {
namespace {

// Owns one iconv descriptor and converts short strings with it. Each call first puts the
// descriptor back into its initial state, so a refused string cannot affect the next one.
class Iconv {
public:
    // iconv_open takes the target set first. It reports an unknown set by returning -1 rather than
    // throwing, so the tests check valid() before converting.
    Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid()) ::iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of `in` converted, or nothing when iconv refuses any of it.
    std::optional<std::string> operator()(const std::string& in)
    {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Ample for the single characters converted here. A longer result would make iconv fail
        // and look like a refusal.
        char buf[32];
        // iconv's signature wants a non-const pointer, though it does not write to the input.
        char* from = const_cast<char*>(in.data());
        std::size_t fromLeft = in.size();
        char* to = buf;
        std::size_t toLeft = sizeof buf;
        // iconv returns -1 for invalid bytes and also for a character cut by the end, so a lone
        // lead byte comes back as nothing.
        if (::iconv(cd_, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
            fromLeft != 0)
            return std::nullopt;
        // toLeft is the room still free: 28 left of 32 means four bytes were written.
        return std::string(buf, sizeof buf - toLeft);
    }

private:
    iconv_t cd_;
};

// Big-endian with no byte-order mark, to match "UTF-32BE": U+1F600 becomes 00 01 F6 00.
std::string utf32(char32_t cp)
{
    return {static_cast<char>(cp >> 24), static_cast<char>((cp >> 16) & 0xFF),
            static_cast<char>((cp >> 8) & 0xFF), static_cast<char>(cp & 0xFF)};
}

// Exactly four bytes means exactly one character; a string that iconv reads as two gives eight and
// counts as nothing.
std::optional<char32_t> codePointOf(const std::optional<std::string>& u)
{
    if (!u || u->size() != 4) return std::nullopt;
    // Read as unsigned, since a plain char may be negative from 0x80 up and would spoil the
    // shifts.
    const auto* b = reinterpret_cast<const unsigned char*>(u->data());
    return (char32_t{b[0]} << 24) | (char32_t{b[1]} << 16) | (char32_t{b[2]} << 8) | b[3];
}

std::string hex(const std::string& bytes)
{
    std::string s;
    char h[4];
    for (const char c : bytes) {
        std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
        s += h;
    }
    return s;
}

// Our decoding of `bytes` as one whole character, or nothing.
std::optional<char32_t> ourDecoding(const std::string& bytes)
{
    const Decoded d =
        decodeGb18030(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // A character shorter than `bytes` does not count, which matches codePointOf refusing more
    // than one.
    if (d.kind != Decoding::Character || d.length != bytes.size()) return std::nullopt;
    return d.codePoint;
}

TEST(Gb18030Table, EveryCodePointEncodesAndDecodesAsIconv)
{
    Iconv encode("GB18030", "UTF-32BE");
    Iconv decode("UTF-32BE", "GB18030");
    ASSERT_TRUE(encode.valid() && decode.valid()) << "the C library has no GB18030 converter";
    int mismatches = 0;
    // Gives up after ten mismatches, so a broken table does not flood the log.
    for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
        // Surrogates are not characters, and UTF-32 cannot carry them.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::optional<std::string> theirs = encode(utf32(cp));
        unsigned char buf[4];
        const std::size_t n = encodeGb18030(cp, buf);
        const std::string ours(reinterpret_cast<char*>(buf), n);
        // No code on either side compares as equal: a refusal by iconv becomes "", as does an
        // encoding of length 0.
        if (theirs.value_or("") != ours) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": ours " << hex(ours)
                          << ", iconv " << (theirs ? hex(*theirs) : "none");
            ++mismatches;
            continue;
        }
        if (!theirs) continue;
        const auto back = codePointOf(decode(*theirs));
        // The code must lead back to cp in iconv, and our decoder must agree; a refusal by either
        // differs from cp and is reported.
        if (back != cp || ourDecoding(*theirs) != back) {
            ADD_FAILURE() << hex(*theirs) << " decodes other than to U+" << std::hex
                          << static_cast<unsigned>(cp);
            ++mismatches;
        }
    }
}

TEST(Gb18030Table, EveryCodeDecodesAsIconv)
{
    Iconv decode("UTF-32BE", "GB18030");
    ASSERT_TRUE(decode.valid());
    int mismatches = 0;
    const auto check = [&](const std::string& bytes) {
        const auto theirs = codePointOf(decode(bytes));
        // Two refusals are equal and pass. After ten reports the loops run on, but silently.
        if (theirs == ourDecoding(bytes) || mismatches >= 10) return;
        ADD_FAILURE() << hex(bytes) << ": iconv "
                      << (theirs ? std::to_string(*theirs) : std::string("none"));
        ++mismatches;
    };
    for (int b = 0; b < 0x100; ++b)
        check(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        // Includes 7F, which is no valid trail byte, so refusals are compared as well. Digits as
        // second byte belong to the four-byte codes below.
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            check({static_cast<char>(lead), static_cast<char>(trail)});
    }
    // Every four-byte code: the BMP's, those between, the supplementary planes' and past them.
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
        // A digit in second place is what sets a four-byte code apart from a two-byte one. The
        // four loops make 126 * 10 * 126 * 10 = 1,587,600 codes.
        for (int b2 = 0x30; b2 <= 0x39; ++b2) {
            for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
                for (int b4 = 0x30; b4 <= 0x39; ++b4)
                    check({static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                           static_cast<char>(b4)});
            }
        }
    }
}

TEST(Gb18030Table, Gb2312PairsAreTheCellsIconvDefinesAsGb18030Reads)
{
    Iconv gb2312("UTF-32BE", "GB2312");
    ASSERT_TRUE(gb2312.valid());
    int cells = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            // iconv is asked just whether the cell exists. Its code point is not compared, because
            // its GB2312 converter reads some marks differently from GB18030.
            const bool defined = gb2312(pair).has_value();
            const auto* p = reinterpret_cast<const unsigned char*>(pair.data());
            ASSERT_EQ(isGb2312Pair(p[0], p[1]), defined) << hex(pair);
            if (!defined) continue;
            ++cells;
            const Decoded d = decodeGb2312(p, 2);
            ASSERT_EQ(d.kind, Decoding::Character) << hex(pair);
            // Both of our decoders must give one code point for the pair, so text keeps its
            // meaning whichever of the two reads it.
            ASSERT_EQ(ourDecoding(pair), d.codePoint) << hex(pair);
            // And back again: the pair is returned as one number, lead byte high, so D6 D0 is
            // 0xD6D0.
            ASSERT_EQ(gb2312PairOf(d.codePoint), (lead << 8) | trail) << hex(pair);
        }
    }
    EXPECT_EQ(cells, 7445); // GB2312's 682 symbols and 6763 characters
    // The two marks modern text uses, as GB18030 has them (not U+2015 and U+30FB).
    EXPECT_EQ(gb2312PairOf(0x2014), 0xA1AA);
    EXPECT_EQ(gb2312PairOf(0x00B7), 0xA1A4);
    // 0 stands for "no pair".
    EXPECT_EQ(gb2312PairOf(0x2015), 0);
    EXPECT_EQ(gb2312PairOf(0x30FB), 0);
}

} // namespace
} // namespace tesselin::charsets
