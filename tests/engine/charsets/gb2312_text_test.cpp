// Whole texts between GB2312 and UTF-8 or GB18030: where a conversion to GB2312 stops and how
// many bytes it leaves there, and the units written as a replacement the other way. Each text
// is tried at several offsets, so that it meets the eight-byte ASCII blocks anywhere.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/charsets/gb2312_text.h"

namespace tesselin::charsets {
namespace {

struct ToCase {
    const char* name;
    DirectSet set;
    std::string text;
    std::string gb;           // written before the stop
    std::optional<Snag> snag; // nothing: the whole text converted
    std::size_t at = 0;       // where the stop stands in `text`
    std::size_t length = 0;   // of the stop
    char32_t codePoint = 0;
};

TEST(Gb2312Text, ConvertsToGb2312UpToTheFirstSnag)
{
    const std::vector<ToCase> cases = {
        {"utf8 ascii and chinese", DirectSet::Utf8, "ab \xE4\xB8\xAD\n", "ab \xD6\xD0\n", {}},
        {"utf8 marks", DirectSet::Utf8, "\xE2\x80\x94\xC2\xB7", "\xA1\xAA\xA1\xA4", {}},
        {"utf8 latin in GB2312", DirectSet::Utf8, "\xC3\xA0", "\xA8\xA4", {}},
        {"utf8 no GB2312 form", DirectSet::Utf8, "a\xE5\x80\x91z", "a", Snag::NoGbForm, 1, 3,
         0x5011},
        {"utf8 emoji", DirectSet::Utf8, "\xF0\x9F\x98\x80", "", Snag::NoGbForm, 0, 4, 0x1F600},
        {"utf8 cut by ascii", DirectSet::Utf8, "\xE4\xB8z", "", Snag::Invalid, 0, 2},
        {"utf8 cut by the end", DirectSet::Utf8, "x\xF0\x9F\x98", "x", Snag::Incomplete, 1, 3},
        {"utf8 lone continuation byte", DirectSet::Utf8, "\x80z", "", Snag::Invalid, 0, 1},
        {"utf8 surrogate", DirectSet::Utf8, "\xED\xA0\x80", "", Snag::Invalid, 0, 1},
        {"utf8 overlong", DirectSet::Utf8, "\xE0\x80\xAF", "", Snag::Invalid, 0, 1},
        {"utf8 past U+10FFFF", DirectSet::Utf8, "\xF4\x90\x80\x80", "", Snag::Invalid, 0, 1},
        {"gb18030 GB2312 bytes", DirectSet::Gb18030, "a\xA1\xAA\xD6\xD0", "a\xA1\xAA\xD6\xD0", {}},
        {"gb18030 two bytes outside", DirectSet::Gb18030, "\xD6\xD0\x81\x40", "\xD6\xD0",
         Snag::NoGbForm, 2, 2, 0x4E02},
        {"gb18030 four bytes", DirectSet::Gb18030, "\x81\x30\x81\x30", "", Snag::NoGbForm, 0, 4,
         0x80},
        {"gb18030 four bytes no code", DirectSet::Gb18030, "\x84\x31\xA5\x30", "", Snag::Invalid, 0,
         4},
        {"gb18030 lead before a low byte", DirectSet::Gb18030, "\x81\x2F", "", Snag::Invalid, 0, 1},
        {"gb18030 0x80", DirectSet::Gb18030, "\x80", "", Snag::Invalid, 0, 1},
        {"gb18030 cut", DirectSet::Gb18030, "\x81\x30\x81", "", Snag::Incomplete, 0, 3},
        {"gb2312 undefined pair", DirectSet::Gb2312, "\xA2\xA1", "", Snag::Invalid, 0, 2},
        {"gb2312 gbk pair", DirectSet::Gb2312, "\x81\x40", "", Snag::Invalid, 0, 1},
        {"gb2312 lead at the end", DirectSet::Gb2312, "a\xD6", "a", Snag::Incomplete, 1, 1},
    };
    for (const auto& c : cases) {
        for (const std::size_t pad : {0, 3, 7, 8, 13}) {
            SCOPED_TRACE(std::string(c.name) + ", after " + std::to_string(pad) + " ASCII");
            const std::string ascii(pad, 'p');
            const std::string text = ascii + c.text;
            std::string out(text.size(), '\0');
            const Converted r = toGb2312(c.set, text, out.data());
            EXPECT_EQ(out.substr(0, r.written), ascii + c.gb);
            ASSERT_EQ(r.stop.has_value(), c.snag.has_value());
            if (!c.snag) {
                EXPECT_EQ(r.taken, text.size());
                continue;
            }
            EXPECT_EQ(r.stop->snag, *c.snag);
            EXPECT_EQ(r.stop->length, c.length);
            EXPECT_EQ(r.stop->codePoint, c.codePoint);
            EXPECT_EQ(r.taken, pad + c.at);
        }
    }
}

struct FromCase {
    const char* name;
    std::string gb;
    std::string utf8; // with U+FFFD for each unit that is no GB2312 character
    std::string kept; // with '?' for each
    std::uint64_t replaced;
};

TEST(Gb2312Text, WritesEachUnitThatIsNoCharacterAsOneReplacement)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<FromCase> cases = {
        {"characters", "a\xD6\xD0\xA1\xAA\xA1\xA4\n", "a\xE4\xB8\xAD\xE2\x80\x94\xC2\xB7\n",
         "a\xD6\xD0\xA1\xAA\xA1\xA4\n", 0},
        {"a lead byte keeps the character after it", "\xBC\xBA\x81\xB0\xA1",
         "\xE5\xB7\xB1" + fffd + "\xE5\x95\x8A", "\xBC\xBA?\xB0\xA1", 1},
        {"a lead byte keeps the ASCII after it", "\x81\x40", fffd + "@", "?@", 1},
        {"an undefined pair is one unit", "\xA2\xA1z", fffd + "z", "?z", 1},
        {"a lead byte at the end", "ab\xD6", "ab" + fffd, "ab?", 1},
        {"0xFF", "\xFF\xFF", fffd + fffd, "??", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string utf8 = "<";
        EXPECT_EQ(gb2312ToUtf8(c.gb, utf8), c.replaced);
        EXPECT_EQ(utf8, "<" + c.utf8);
        std::string kept = "<";
        EXPECT_EQ(gb2312Kept(c.gb, kept, "?"), c.replaced);
        EXPECT_EQ(kept, "<" + c.kept);
    }
    // Every byte a replacement: three bytes out for each one in, past the room first made.
    const std::string stray(10000, '\x80');
    std::string utf8;
    EXPECT_EQ(gb2312ToUtf8(stray, utf8), stray.size());
    std::string expected;
    for (std::size_t i = 0; i < stray.size(); ++i)
        expected += fffd;
    EXPECT_EQ(utf8, expected);
}

} // namespace
} // namespace tesselin::charsets
