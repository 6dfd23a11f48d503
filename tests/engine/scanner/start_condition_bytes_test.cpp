// The class table of byte_classes.h against the automaton in each start condition: the rule a
// byte (or a pair of bytes) takes there, seen in a run's output, rejected bytes and diagnostics,
// is the one the table's classes say, for every byte value and every pair of bytes. With the fast
// paths off (the automaton alone) and on (the table's searches and this process's window
// classifier).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "engine/scanner/byte_classes.h"
#include "engine/tuned_run.h"

namespace tesselin {
namespace {

using byte_classes::ByteClass;
using byte_classes::isIn;

bool gbChar(unsigned char a, unsigned char b)
{
    return isIn(ByteClass::GbLead, a) &&
           (isIn(ByteClass::Printable, b) || isIn(ByteClass::GbHigh, b));
}
bool hzPair(unsigned char a, unsigned char b)
{
    return isIn(ByteClass::PairFirst, a) && isIn(ByteClass::Printable, b);
}

// The text conventions of the input, before any start condition: the first 0x1A ends it, and a
// CR before an LF goes (text_input.h).
constexpr unsigned char kEndOfText = 0x1A;

// Every pair of bytes but those with kEndOfText.
template <typename Check> void forPairs(Check check)
{
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const auto a = static_cast<unsigned char>(first);
            const auto b = static_cast<unsigned char>(second);
            if (a == kEndOfText || b == kEndOfText) continue;
            check(a, b);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

std::string describe(const std::string& input, bool fastPaths)
{
    std::string hex;
    for (const unsigned char c : input) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
        hex += ' ';
    }
    return "input " + hex + (fastPaths ? "(fast paths)" : "(automaton alone)");
}

class StartConditionBytes : public ::testing::TestWithParam<bool> {
protected:
    MemoryRun run(const std::string& input, Command command) const
    {
        RunSettings settings;
        settings.paragraphModel = ParagraphModel::Variable;
        MemorySource source(input);
        return convertSource(settings, source, command, LineEnd::Lf, {.fastPaths = GetParam()});
    }
};

// FORMAT, at a line start and after a word: a byte before LF is taken by a rule (punctuation,
// a word of letters and digits, whitespace, LF) or rejected; a high byte is taken only as the
// first byte of a GB character.
TEST_P(StartConditionBytes, FormatTakesTheBytesOfItsRulesAndRejectsTheRest)
{
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<unsigned char>(v);
        if (b == kEndOfText) continue;
        const bool taken = isIn(ByteClass::Alnum, b) || isIn(ByteClass::Whitespace, b) ||
                           isIn(ByteClass::LineFeed, b) ||
                           byte_classes::oneOf(byte_ranges::kStopPunctuation, b) ||
                           byte_classes::inRanges(byte_ranges::kOtherPunctuation, b);
        for (const std::string& before : {std::string(), std::string("x ")}) {
            const std::string input = before + bytes({b, '\n'});
            const MemoryRun r = run(input, Command::Format);
            ASSERT_EQ(r.rejected, taken ? "" : bytes({b})) << describe(input, GetParam());
        }
    }
    forPairs([this](unsigned char a, unsigned char b) {
        if (!isIn(ByteClass::HighBit, a)) return;
        const std::string input = bytes({a, b, '\n'});
        const MemoryRun r = run(input, Command::Format);
        ASSERT_EQ(r.rejected.substr(0, 1) == bytes({a}), !gbChar(a, b))
            << describe(input, GetParam());
    });
}

// DETECT: a GB character first decides for GB (the HZ stretch after it is then ASCII text, its
// "~" doubled); else the complete HZ stretch decides for HZ.
TEST_P(StartConditionBytes, DetectionDecidesForGbAtAGbCharacterOnly)
{
    forPairs([this](unsigned char a, unsigned char b) {
        if (a == '~' || b == '~' || a == '\n' || b == '\n') return; // an HZ stretch of its own
        const std::string input = bytes({a, b, '\n'}) + "~{<!~}\n";
        const MemoryRun r = run(input, Command::Convert);
        ASSERT_EQ(r.output.find("~~{<!~~}") != std::string::npos, gbChar(a, b))
            << describe(input, GetParam());
    });
}

// GB_INPUT: a GB character is written as HZ, "~{" and its bytes with bit 7 cleared; any other
// high byte is written as it is.
TEST_P(StartConditionBytes, GbInputWritesGbCharactersAsHz)
{
    const std::string decide = bytes({0xB0, 0xA1, '\n'});
    forPairs([&](unsigned char a, unsigned char b) {
        if (!isIn(ByteClass::HighBit, a)) return;
        const std::string input = decide + bytes({a, b, '\n'});
        const MemoryRun r = run(input, Command::Convert);
        const std::string hz = "~{0!~}\n~{" + bytes({static_cast<unsigned char>(a & 0x7F)});
        ASSERT_EQ(r.output.compare(0, hz.size(), hz) == 0, gbChar(a, b))
            << describe(input, GetParam());
        ASSERT_EQ(r.rejected, "") << describe(input, GetParam());
    });
}

// HZ_ASCII: a byte is written as it is but at its stops: "~" (here a continuation before LF),
// LF (the line end) and NUL (nothing).
TEST_P(StartConditionBytes, HzAsciiWritesEveryByteButItsStops)
{
    const std::string decide = "~{<!~}\n";
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<unsigned char>(v);
        if (b == kEndOfText || b == '\r') continue; // CR LF reads as LF
        const std::string input = decide + bytes({b, '\n'});
        const MemoryRun r = run(input, Command::Convert);
        const std::string expected = !isIn(ByteClass::HzTextStop, b) ? bytes({b, '\n'})
                                     : b == '\n'                     ? "\n\n"
                                     : b == 0                        ? "\n"
                                                                     : ""; // "~" LF: continued
        ASSERT_EQ(r.output, bytes({0xBC, 0xA1, '\n'}) + expected) << describe(input, GetParam());
    }
}

// HZ_GB: inside a stretch an HZ pair (or a GB character) is taken; any other byte is an error.
TEST_P(StartConditionBytes, HzGbTakesPairsAndReportsOtherBytes)
{
    const std::string decide = "~{<!~}\n";
    forPairs([&](unsigned char a, unsigned char b) {
        if (a == '~' || b == '~') return; // "~}" closes the stretch
        const std::string input = decide + "~{" + bytes({a, b}) + "~}\n";
        const MemoryRun r = run(input, Command::Convert);
        ASSERT_EQ(r.diagnostics.empty(), hzPair(a, b) || gbChar(a, b))
            << describe(input, GetParam());
    });
}

INSTANTIATE_TEST_SUITE_P(AutomatonAndFastPaths, StartConditionBytes, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "FastPaths" : "AutomatonAlone");
                         });

} // namespace
} // namespace tesselin
