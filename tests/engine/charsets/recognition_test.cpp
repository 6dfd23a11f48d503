// The set an input given without one is read in, from its first 64 KiB.

#include <string>

#include <gtest/gtest.h>

#include "engine/charsets/recognition.h"

namespace tesselin::charsets {
namespace {

// ASCII up to `at`, then `tail`: the window's bytes with `tail` at the place that matters.
std::string asciiThen(std::size_t at, const std::string& tail)
{
    return std::string(at, 'a') + tail;
}

const std::string kZh = "\xE4\xB8\xAD"; // 中 in UTF-8
const std::string kGb = "\xD6\xD0";     // 中 in GB2312

TEST(Recognition, TheStartDecides)
{
    const std::size_t last3 = kRecognitionBytes - 3;
    const struct {
        const char* what;
        std::string start;
        bool wholeInput;
        RecognisedSet set;
    } rows[] = {
        {"UTF-8 BOM, ASCII after it",
         "\xEF\xBB\xBF"
         "abc\n",
         true, RecognisedSet::Utf8},
        {"UTF-8 BOM, GB2312 bytes after it", "\xEF\xBB\xBF" + kGb, true, RecognisedSet::Utf8},
        {"UTF-16LE BOM",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         true, RecognisedSet::Utf16},
        {"UTF-16BE BOM", std::string("\xFE\xFF\0a", 4), true, RecognisedSet::Utf16},
        {"valid UTF-8", "ab\n" + kZh + "\n", true, RecognisedSet::Utf8},
        {"GB2312 text", "ab\n" + kGb + "\n", true, RecognisedSet::Gb2312},
        {"ASCII only", "abc\n", true, RecognisedSet::Gb2312},
        {"empty", "", true, RecognisedSet::Gb2312},
        {"a stray byte among UTF-8", kZh + "\xFF" + kZh, true, RecognisedSet::Gb2312},
        {"an overlong form", kZh + "\xC0\xAF", true, RecognisedSet::Gb2312},
        {"a surrogate", kZh + "\xED\xA0\x80", true, RecognisedSet::Gb2312},
        {"past U+10FFFF", kZh + "\xF4\x90\x80\x80", true, RecognisedSet::Gb2312},
        {"an invalid byte at the window's last", asciiThen(kRecognitionBytes - 1, "\xFF"), false,
         RecognisedSet::Gb2312},
        {"a character cut by the window's end", asciiThen(last3 + 1, kZh.substr(0, 2)), false,
         RecognisedSet::Utf8},
        {"a character cut by the window's end, UTF-8 before",
         kZh + asciiThen(last3 - 1, kZh.substr(0, 1)), false, RecognisedSet::Utf8},
        {"a character cut by the input's end", "ab" + kZh.substr(0, 2), true,
         RecognisedSet::Gb2312},
        {"a character cut by a 0x1A",
         "ab" + kZh.substr(0, 2) +
             "\x1A"
             "a",
         false, RecognisedSet::Gb2312},
        {"UTF-8 only after the 0x1A", "ab\x1A" + kZh, false, RecognisedSet::Gb2312},
        {"GB2312 only after the 0x1A", "ab" + kZh + "\x1A" + kGb, false, RecognisedSet::Utf8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(recogniseSet(row.start, row.wholeInput), row.set);
    }
}

} // namespace
} // namespace tesselin::charsets
