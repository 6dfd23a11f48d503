// Memory is bounded by a piece, not by the token: 1 GiB of each shape of long token that goes
// to its rule in pieces, or is held outside memory until its end decides its rule, runs to its
// end in a process allowed 16 MiB of address space beyond what it has mapped, and its output has
// the size that shorter inputs of the same shape show. The input is made as it is read and the
// output only counted, so nothing of it is stored. Held tokens are read again by offset, as
// from a file; copied aside, as from a pipe, they run at 180 MiB, which is still far past the
// room but bounds the disk the copy takes.
//
// Skipped in the sanitizer build, whose shadow memory no address-space limit allows.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "tests/engine/child_process.h"
#include "tests/engine/sanitizers.h"

namespace tesselin {
namespace {

using test::kSanitized;

constexpr std::size_t kRoom = std::size_t{16} << 20;

// How the source can be read: in order only (a pipe), or by offset too (a file).
enum class Reads { InOrder, AlsoByOffset };

// prefix, then `unit` repeated to `size` bytes, then suffix; read again from the start after a
// rewind.
class RepeatedSource final : public ByteSource, public PositionalSource {
public:
    RepeatedSource(std::string prefix, const std::string& unit, std::size_t size,
                   std::string suffix, Reads reads)
        : prefix_(std::move(prefix)), suffix_(std::move(suffix)), unitSize_(unit.size()),
          size_(size), reads_(reads)
    {
        while (block_.size() < (std::size_t{64} << 10))
            block_ += unit;
    }
    long read(char* buf, std::size_t cap) override
    {
        const long n = readAt(buf, cap, static_cast<long long>(pos_));
        pos_ += static_cast<std::size_t>(n);
        return n;
    }
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }
    PositionalSource* positional() override
    {
        return reads_ == Reads::AlsoByOffset ? this : nullptr;
    }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        std::size_t n = 0;
        while (n < cap) {
            const std::string_view part = next(static_cast<std::size_t>(offset) + n, cap - n);
            if (part.empty()) break;
            std::memcpy(buf + n, part.data(), part.size());
            n += part.size();
        }
        return static_cast<long>(n);
    }

private:
    // The bytes from `from` on that lie in one part of the input, at most cap.
    std::string_view next(std::size_t from, std::size_t cap) const
    {
        std::size_t i = from;
        if (i < prefix_.size()) return std::string_view(prefix_).substr(i, cap);
        i -= prefix_.size();
        if (i < size_) {
            const std::size_t at = i % unitSize_;
            return std::string_view(block_).substr(at, std::min(cap, size_ - i));
        }
        return std::string_view(suffix_).substr(std::min(i - size_, suffix_.size()), cap);
    }
    std::string prefix_;
    std::string suffix_;
    std::string block_; // the unit repeated, a whole number of times
    std::size_t unitSize_;
    std::size_t size_;
    Reads reads_;
    std::size_t pos_ = 0;
};

class CountingSink final : public ByteSink {
public:
    bool write(const char* /*data*/, std::size_t n) override
    {
        bytes += n;
        return true;
    }
    std::size_t bytes = 0;
};

struct Shape {
    const char* name;
    Command command;
    RunSettings settings;
    std::string prefix;
    std::string unit;
    std::string suffix;
    Reads reads = Reads::InOrder;
};

std::ostream& operator<<(std::ostream& os, const Shape& s)
{
    return os << s.name;
}

// Pages of address space and of resident memory the process has now.
long statm(int field)
{
    std::ifstream in("/proc/self/statm");
    long value = 0;
    for (int i = 0; i <= field; ++i)
        in >> value;
    return value * ::sysconf(_SC_PAGESIZE);
}

struct Outcome {
    RunResult result = kRunFailed;
    std::size_t outputBytes = 0;
    long residentGrowth = 0; // bytes of peak resident memory beyond the start
    bool ran = false;
};

// The run in a child process under an address-space limit of kRoom beyond what it has mapped.
Outcome runLimited(const Shape& s, std::size_t size)
{
    const auto outcome = tesselin::test::reportFromChild([&] {
        Outcome o;
        const long resident = statm(1);
        const rlim_t limit = static_cast<rlim_t>(statm(0)) + kRoom;
        const rlimit lim{limit, limit};
        if (::setrlimit(RLIMIT_AS, &lim) == 0) {
            RepeatedSource source(s.prefix, s.unit, size, s.suffix, s.reads);
            CountingSink sink;
            RunOptions sequential;
            sequential.jobs =
                1; // the bound of the sequential engine; pieces side by side take more
            o.result = convertStream(s.settings, source, sink, s.command, sequential).result;
            o.outputBytes = sink.bytes;
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            o.residentGrowth = usage.ru_maxrss * 1024 - resident;
            o.ran = true;
        }
        return o;
    });
    return outcome.value_or(Outcome{});
}

std::size_t outputSize(const Shape& s, std::size_t size)
{
    RepeatedSource source(s.prefix, s.unit, size, s.suffix, s.reads);
    CountingSink sink;
    EXPECT_EQ(convertStream(s.settings, source, sink, s.command).result, kRunDone);
    return sink.bytes;
}

// Past its start the output repeats with the input: each 45 MiB (a whole number of units and
// of the lines they fill at every width here) add the same bytes. So the size for `steps` x
// 45 MiB follows from two shorter runs without limits.
void expectBoundedRun(const Shape& s, std::size_t steps)
{
    const std::size_t step = std::size_t{45} << 20;
    const std::size_t a = outputSize(s, step);
    const std::size_t b = outputSize(s, 2 * step);
    const std::size_t expected = a + (b - a) * (steps - 1);

    const Outcome o = runLimited(s, steps * step);
    ASSERT_TRUE(o.ran) << "the child did not run";
    EXPECT_EQ(o.result, kRunDone);
    EXPECT_EQ(o.outputBytes, expected);
    EXPECT_LT(o.residentGrowth, static_cast<long>(kRoom));
}

class LongTokenMemory : public ::testing::TestWithParam<Shape> {};

TEST_P(LongTokenMemory, GibibyteRunsInSixteenMebibytes)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
    expectBoundedRun(GetParam(), 23); // just over 1 GiB
}

class HeldTokenCopyMemory : public ::testing::TestWithParam<Shape> {};

TEST_P(HeldTokenCopyMemory, CopiedAsideRunsInSixteenMebibytes)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
    expectBoundedRun(GetParam(), 4); // 180 MiB
}

const std::string kZhong = "\xD6\xD0"; // 中
const std::string kComma = "\xA3\xAC"; // ，
const std::string kWen = "\xCE\xC4";   // 文
const RunSettings kFixedGb{
    .userWidth = 80, .outputEncoding = OutputEncoding::Gb, .paragraphModel = ParagraphModel::Fixed};
const RunSettings kFixedHz{
    .userWidth = 72, .outputEncoding = OutputEncoding::Hz, .paragraphModel = ParagraphModel::Fixed};
const RunSettings kVariableGb{.userWidth = 80,
                              .outputEncoding = OutputEncoding::Gb,
                              .paragraphModel = ParagraphModel::Variable};
const RunSettings kVariableHz{.userWidth = 30,
                              .outputEncoding = OutputEncoding::Hz,
                              .paragraphModel = ParagraphModel::Variable};
const std::string kFullWidthDigits = "\xA3\xB0\xA3\xB1\xA3\xB2\xA3\xB3\xA3\xB4\xA3\xB5\xA3\xB6"
                                     "\xA3\xB7\xA3\xB8\xA3\xB9"; // ０ to ９
const std::string kOnePeriod = "\xA3\xB1\xA3\xAE";               // １．

// The tokens held until their end decides their rule: full-width digits that end as one number
// (rule 7) or go on as GB text (rule 8), and leading whitespace of TABs and spaces by turns,
// which no run of one byte holds, before text (rule 5) or a line end (rule 4).
std::vector<Shape> heldShapes(Reads reads)
{
    return {
        Shape{"FormatFullWidthNumber", Command::Format, kFixedGb, "x ", kFullWidthDigits, "\n",
              reads},
        Shape{"FormatFullWidthNumberWithPeriod", Command::Format, kVariableGb, "x\n" + kOnePeriod,
              kFullWidthDigits, " y", reads},
        Shape{"FormatFullWidthDigitsThenGbText", Command::Format, kFixedHz, "", kFullWidthDigits,
              kZhong + "\n", reads},
        Shape{"FormatTabsAndSpacesAtLineStartFixed", Command::Format, kFixedGb, "", "\t ", "y",
              reads},
        Shape{"FormatTabsAndSpacesAtLineStartVariable", Command::Format, kVariableHz, "x\ny\n",
              "\t ", "z", reads},
        Shape{"FormatTabsAndSpacesBeforeBlankLine", Command::Format, kFixedGb, "x\n", "\t ",
              "\n\ny", reads},
    };
}

std::vector<Shape> allShapes()
{
    std::vector<Shape> shapes = {

        Shape{"FormatWord", Command::Format, kFixedGb, "", "a", " b\n"},
        Shape{"FormatWordWithTildesInHz", Command::Format, kVariableHz, "x\n", "ab~", "\n"},
        Shape{"FormatLineFeeds", Command::Format, kFixedGb, "", "\n", "x"},
        Shape{"FormatBlankLinesWithWhitespace", Command::Format, kVariableGb, "x\n", " \t\n", "y"},
        Shape{"FormatSpacesBetweenWords", Command::Format, kFixedHz, "x", " ", "y"},
        Shape{"FormatTabsAtLineStartFixed", Command::Format, kFixedGb, "", "\t", "y"},
        Shape{"FormatSpacesAtLineStartVariable", Command::Format, kVariableHz, "x\n", " ", "y"},
        Shape{"FormatSpacesBeforeBlankLine", Command::Format, kFixedGb, "x\n", " ", "\n\ny"},
        Shape{"FormatStopAndSpaces", Command::Format, kFixedGb, "x.", " ", "y"},
        Shape{"FormatGbTextFromFullWidthComma", Command::Format, kFixedHz, kComma, kZhong, "\n"},
        Shape{"FormatChineseWithCommas", Command::Format, kVariableGb, "", kZhong + kWen + kComma,
              "\n"},
        Shape{"ConvertWord", Command::Convert, {}, kZhong, "a", "\n"},
        Shape{"ConvertSpaces", Command::Convert, {}, kZhong, " ", "x"},
        Shape{"ConvertGbTextFromFullWidthComma", Command::Convert, {}, kComma, kZhong, "\n"},
        Shape{"ConvertHzStretchText", Command::Convert, {}, "~{VP~}", "ab", "\n"},
        Shape{"ConvertHzStretchOpenPairs", Command::Convert, {}, "~{VP~}~{", "VP", "~}"},
        Shape{"ConvertOneHzStretch", Command::Convert, {}, "~{", "VP", "~}\n"},
        Shape{"ConvertStretchThatNeverCloses", Command::Convert, {}, "~{", "VP", "\n" + kZhong},
    };
    for (Shape& held : heldShapes(Reads::AlsoByOffset))
        shapes.push_back(std::move(held));
    return shapes;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongTokenMemory, ::testing::ValuesIn(allShapes()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Shapes, HeldTokenCopyMemory,
                         ::testing::ValuesIn(heldShapes(Reads::InOrder)),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tesselin
