// Whole texts to and from GB18030 bytes by the tables: every code point through the fast paths
// and the general one, in room of any size, and the units that are no character replaced one
// by one with the character after them kept.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb18030_text.h"
#include "engine/charsets/utf8.h"

namespace tesselin::charsets {
namespace {

// Every scalar value with a GB18030 code in UTF-8 and, code point by code point, in GB18030 by
// encodeGb18030 (which gb18030_test.cpp checks against the C library's converter); and those
// without one.
struct EveryCodePoint {
    std::string utf8, gb18030;
    std::uint64_t count = 0;
    std::vector<char32_t> withoutCode;
};

const EveryCodePoint& everyCodePoint()
{
    static const EveryCodePoint all = [] {
        EveryCodePoint e;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            unsigned char code[4];
            const std::size_t n = encodeGb18030(cp, code);
            if (n == 0) {
                e.withoutCode.push_back(cp);
                continue;
            }
            appendUtf8(cp, e.utf8);
            e.gb18030.append(reinterpret_cast<const char*>(code), n);
            ++e.count;
        }
        return e;
    }();
    return all;
}

// toGb18030 over the whole text, growing `room` bytes at a time as a caller does.
std::string converted(DirectSet set, std::string_view text, std::size_t roomStep)
{
    std::string out;
    while (!text.empty()) {
        const std::size_t at = out.size();
        out.resize(at + roomStep);
        const Converted c = toGb18030(set, text, out.data() + at, roomStep);
        EXPECT_FALSE(c.stop.has_value());
        if (c.stop || c.taken == 0) break;
        out.resize(at + c.written);
        text.remove_prefix(c.taken);
    }
    return out;
}

TEST(Gb18030Text, EveryCodePointGoesToGb18030AndBack)
{
    const EveryCodePoint& all = everyCodePoint();
    for (const std::size_t room :
         {all.utf8.size() * 2, std::size_t{kGb18030MinRoom}, std::size_t{4096}}) {
        SCOPED_TRACE("room " + std::to_string(room));
        EXPECT_EQ(converted(DirectSet::Utf8, all.utf8, room), all.gb18030);
    }
    // GB18030 itself is checked and copied.
    EXPECT_EQ(converted(DirectSet::Gb18030, all.gb18030, all.gb18030.size()), all.gb18030);

    std::string back;
    EXPECT_EQ(gb18030ToUtf8(all.gb18030, back), 0U);
    EXPECT_EQ(back, all.utf8);
    std::string kept;
    EXPECT_EQ(gb18030Checked(all.gb18030, kept, "?"), 0U);
    EXPECT_EQ(kept, all.gb18030);
    EXPECT_EQ(gb18030Characters(all.gb18030.data(), all.gb18030.data() + all.gb18030.size()),
              all.count);
}

// The private-use characters that GB18030's newer edition gave proper code points, and that the
// C library's converter therefore no longer writes: a stop with the character, not bytes.
TEST(Gb18030Text, StopsAtTheCharactersWithoutACode)
{
    const std::vector<char32_t>& without = everyCodePoint().withoutCode;
    ASSERT_EQ(without.size(), 24U);
    for (const char32_t cp : without) {
        EXPECT_GE(cp, 0xE000U);
        EXPECT_LE(cp, 0xF8FFU);
        std::string text = "a";
        appendUtf8(cp, text);
        std::string out(text.size() * 2 + kGb18030MinRoom, '\0');
        const Converted c = toGb18030(DirectSet::Utf8, text, out.data(), out.size());
        ASSERT_TRUE(c.stop.has_value());
        EXPECT_EQ(c.taken, 1U);
        EXPECT_EQ(c.stop->snag, Snag::NoGbForm);
        EXPECT_EQ(c.stop->codePoint, cp);
        EXPECT_EQ(c.stop->length, 3U);
    }
}

TEST(Gb18030Text, StopsAtTheFirstSequenceThatIsNoCharacter)
{
    const struct {
        const char* name;
        DirectSet set;
        std::string text;
        std::size_t taken;
        Snag snag;
        std::size_t length;
    } cases[] = {
        {"utf8 stray byte", DirectSet::Utf8,
         "\xE5\x80\x91\xFF"
         "a",
         3, Snag::Invalid, 1},
        {"utf8 surrogate", DirectSet::Utf8, "a\xED\xA0\x80", 1, Snag::Invalid, 1},
        {"utf8 overlong", DirectSet::Utf8, "\xE0\x80\xAF", 0, Snag::Invalid, 1},
        {"utf8 cut by the end", DirectSet::Utf8, "\xC2\x80\xF0\x9F\x98", 2, Snag::Incomplete, 3},
        {"gb18030 digit after a lead byte, then no four-byte code", DirectSet::Gb18030,
         "\x82\x83\x81\x30"
         "A",
         2, Snag::Invalid, 1},
        {"gb18030 four-byte shape past U+10FFFF", DirectSet::Gb18030, "\xE3\x32\x9A\x36", 0,
         Snag::Invalid, 4},
        {"gb18030 four bytes cut by the end", DirectSet::Gb18030, "a\x94\x39\xFC", 1,
         Snag::Incomplete, 3},
        {"gb2312 holds no gbk pair", DirectSet::Gb2312, "\xD6\xD0\x82\x83", 2, Snag::Invalid, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(c.text.size() * 2 + kGb18030MinRoom, '\0');
        const Converted r = toGb18030(c.set, c.text, out.data(), out.size());
        ASSERT_TRUE(r.stop.has_value());
        EXPECT_EQ(r.taken, c.taken);
        EXPECT_EQ(r.stop->snag, c.snag);
        EXPECT_EQ(r.stop->length, c.length);
    }
}

TEST(Gb18030Text, ReplacesEachUnitThatIsNoCharacterAndKeepsTheNext)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string gb;
        std::string utf8;     // gb18030ToUtf8
        std::string asGb2312; // gb18030AsGb2312 with '?'
        std::string checked;  // gb18030Checked with '!'
        std::uint64_t invalid, notGb2312;
    } cases[] = {
        {"characters of every length", "a\xD6\xD0\x82\x83\x94\x39\xFC\x36\x81\x30\x81\x30",
         "a\xE4\xB8\xAD\xE5\x80\x91\xF0\x9F\x98\x80\xC2\x80", "a\xD6\xD0???",
         "a\xD6\xD0\x82\x83\x94\x39\xFC\x36\x81\x30\x81\x30", 0, 3},
        {"the marks of modern text", "\xA1\xAA\xA1\xA4", "\xE2\x80\x94\xC2\xB7", "\xA1\xAA\xA1\xA4",
         "\xA1\xAA\xA1\xA4", 0, 0},
        {"a lead byte before a digit and a letter",
         "\x81\x30"
         "A",
         fffd + "0A", "?0A", "!0A", 1, 1},
        {"a lead byte before a control", "\x81\x7F", fffd + "\x7F", "?\x7F", "!\x7F", 1, 1},
        {"0x80 and 0xFF", "\x80\xD6\xD0\xFF", fffd + "\xE4\xB8\xAD" + fffd, "?\xD6\xD0?",
         "!\xD6\xD0!", 2, 2},
        {"an unassigned four-byte code is one unit",
         "\x84\x31\xA5\x30"
         "b",
         fffd + "b", "?b", "!b", 1, 1},
        {"four bytes cut by the end", "x\x81\x30\x81", "x" + fffd, "x?", "x!", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string utf8;
        EXPECT_EQ(gb18030ToUtf8(c.gb, utf8), c.invalid);
        EXPECT_EQ(utf8, c.utf8);
        std::string gb2312;
        EXPECT_EQ(gb18030AsGb2312(c.gb, gb2312, "?"), c.notGb2312);
        EXPECT_EQ(gb2312, c.asGb2312);
        std::string checked;
        EXPECT_EQ(gb18030Checked(c.gb, checked, "!"), c.invalid);
        EXPECT_EQ(checked, c.checked);
    }
}

} // namespace
} // namespace tesselin::charsets
