// Columns and measures past 32 bits: a word of more than 2^32 bytes, and a first line whose
// leading TABs measure more than 2^31 columns. The inputs are generated as they are read and the
// outputs checked as they are written (their size, every byte's count, the last bytes), so that
// the runs take no memory beyond the engine's own.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/io/byte_sink.h"
#include "engine/io/text_input.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

// A prefix, `count` copies of one byte, a suffix: made as they are read, never held.
class GeneratedSource final : public ByteSource {
public:
    GeneratedSource(std::string_view prefix, char filler, unsigned long long count,
                    std::string_view suffix)
        : prefix_(prefix), filler_(filler), count_(count), suffix_(suffix)
    {
    }
    long read(char* buf, std::size_t cap) override
    {
        std::size_t n = 0;
        while (n < cap) {
            const unsigned long long total = prefix_.size() + count_ + suffix_.size();
            if (pos_ == total) break;
            if (pos_ < prefix_.size()) {
                buf[n++] = prefix_[pos_++];
            } else if (pos_ < prefix_.size() + count_) {
                const auto k = static_cast<std::size_t>(
                    std::min<unsigned long long>(cap - n, prefix_.size() + count_ - pos_));
                std::memset(buf + n, filler_, k);
                n += k;
                pos_ += k;
            } else {
                buf[n++] = suffix_[pos_ - prefix_.size() - count_];
                ++pos_;
            }
        }
        return static_cast<long>(n);
    }
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }

private:
    std::string_view prefix_;
    char filler_;
    unsigned long long count_;
    std::string_view suffix_;
    unsigned long long pos_ = 0;
};

// What was written: how many of each byte, and the last bytes. Runs of the filler byte are
// counted by comparing them with a block of it (libc's memcmp), so that billions of bytes are
// counted fast in the sanitizer build too.
class TallySink final : public ByteSink {
public:
    explicit TallySink(char filler) : filler_(filler), block_(kBlock, filler) {}
    bool write(const char* data, std::size_t n) override
    {
        for (std::size_t i = 0; i < n;) {
            const std::size_t k = std::min(kBlock, n - i);
            if (std::memcmp(data + i, block_.data(), k) == 0) {
                counts_[static_cast<unsigned char>(filler_)] += k;
                i += k;
                continue;
            }
            ++counts_[static_cast<unsigned char>(data[i])];
            ++i;
        }
        size_ += n;
        tail_.append(data + n - std::min(n, kTail), std::min(n, kTail));
        if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
        return true;
    }
    unsigned long long size() const { return size_; }
    unsigned long long count(char c) const { return counts_[static_cast<unsigned char>(c)]; }
    const std::string& tail() const { return tail_; }

private:
    static constexpr std::size_t kTail = 64;
    static constexpr std::size_t kBlock = 64;
    char filler_;
    std::string block_;
    std::array<unsigned long long, 256> counts_{};
    unsigned long long size_ = 0;
    std::string tail_;
};

constexpr unsigned long long kLongWord = (1ULL << 32) + 5;

RunSettings formatSettings(OutputEncoding encoding, ParagraphModel model)
{
    RunSettings settings;
    settings.userWidth = 72;
    settings.outputEncoding = encoding;
    settings.paragraphModel = model;
    return settings;
}

struct LongWordCase {
    const char* name;
    RunSettings settings;
    Command command;
    std::string_view prefix;       // before "a ", the word, " y" LF
    std::string_view prefixOutput; // what it writes
};

std::ostream& operator<<(std::ostream& os, const LongWordCase& c)
{
    return os << c.name;
}

class LongWord : public ::testing::TestWithParam<LongWordCase> {};

// "a", the word of 2^32 + 5 bytes on a line of its own, then "y" on the next: the column after the
// word is past any width, so "y" goes after a line break, not after a space.
TEST_P(LongWord, BreaksTheLineAfterIt)
{
    const LongWordCase& c = GetParam();
    const std::string prefix = std::string(c.prefix) + "a ";
    GeneratedSource source(prefix, 'x', kLongWord, " y\n");
    TallySink sink('x');
    RunOptions options;
    options.jobs = 1;
    const RunReport report = convertStream(c.settings, source, sink, c.command, options);
    ASSERT_EQ(report.result, kRunDone);
    EXPECT_EQ(sink.count('x'), kLongWord);
    const std::string_view tail(sink.tail());
    ASSERT_GE(tail.size(), 4U);
    // Format's space after a word is dropped at a line's end; convert writes each space byte, on
    // the next line when the line is full. Both end with the line end.
    const std::string expectedEnd = c.command == Command::Format ? "x\r\ny\r\n" : "x\r\n y\r\n";
    EXPECT_TRUE(test::sameBytes(tail.substr(tail.size() - expectedEnd.size()), expectedEnd));
    // What the prefix writes, "a ", a line break, the word, then the end.
    EXPECT_EQ(sink.size(), c.prefixOutput.size() + 2 + 2 + kLongWord + expectedEnd.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LongWord,
    ::testing::Values(
        LongWordCase{"FormatFixedGb", formatSettings(OutputEncoding::Gb, ParagraphModel::Fixed),
                     Command::Format, "", ""},
        LongWordCase{"FormatVariableHz",
                     formatSettings(OutputEncoding::Hz, ParagraphModel::Variable), Command::Format,
                     "", ""},
        // A GB character first, so that the detection finds GB input.
        LongWordCase{"GbToHz", RunSettings{}, Command::Convert, "\xD6\xD0\n", "~{VP~}\r\n"}),
    [](const ::testing::TestParamInfo<LongWordCase>& info) {
        return std::string(info.param.name);
    });

// 300 M leading TABs on a paragraph's first line: 2.4 G columns, written as that many spaces in
// lines of the width, and the first line's measure (2.4 G + 3 after "a b") is the second line's
// width, so "c d" goes on after "b" without a break.
TEST(LongMeasure, LeadingTabsPastTwoToThe31Columns)
{
    constexpr unsigned long long kTabs = 300'000'000;
    constexpr unsigned long long kSpaces = 8 * kTabs;
    constexpr unsigned long long kWidth = 72;
    GeneratedSource source("", '\t', kTabs, "a b\nc d\n");
    TallySink sink(' ');
    RunOptions options;
    options.jobs = 1;
    const RunReport report =
        convertStream(formatSettings(OutputEncoding::Gb, ParagraphModel::Variable), source, sink,
                      Command::Format, options);
    ASSERT_EQ(report.result, kRunDone);
    // A line end after each full line of spaces, and the one that ends the output.
    const unsigned long long lineEnds = kSpaces / kWidth + 1;
    EXPECT_EQ(sink.count(' '), kSpaces + 3);
    EXPECT_EQ(sink.count('\n'), lineEnds);
    const std::string_view tail(sink.tail());
    const std::string expectedEnd = "\r\n" + std::string(kSpaces % kWidth, ' ') + "a b c d\r\n";
    ASSERT_GE(tail.size(), expectedEnd.size());
    EXPECT_TRUE(test::sameBytes(tail.substr(tail.size() - expectedEnd.size()), expectedEnd));
    EXPECT_EQ(sink.size(), kSpaces + 2 * lineEnds + 7);
}

} // namespace
} // namespace tesselin
