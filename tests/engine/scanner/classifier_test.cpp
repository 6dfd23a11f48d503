// The window classifiers: each this processor runs against the class table of byte_classes.h
// (itself held against the automaton by byte_ranges_test), every byte value at every lane of a
// window among neighbours of every kind; their searches and counts; and the choice of one per
// process, which TESSELIN_FORCE_CLASSIFIER forces.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/classifier.h"
#include "tests/engine/scanner/classifiers.h"

namespace tesselin::fast_paths {
namespace {

using byte_classes::ByteClass;
using byte_classes::isIn;

// A run of this binary under TESSELIN_FORCE_CLASSIFIER that this processor lacks tests nothing
// more than the run without it: every test is skipped, with the reason.
class ForcedClassifier : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* forced = std::getenv("TESSELIN_FORCE_CLASSIFIER");
        if (forced == nullptr) return;
        const std::optional<Classifier> c = classifierNamed(forced);
        if (!c) FAIL() << "TESSELIN_FORCE_CLASSIFIER=" << forced << " names no classifier";
        if (!classifierRuns(*c)) {
            GTEST_SKIP() << "this processor (or build) has no " << forced
                         << " classifier: its run is skipped";
        }
    }
};
const auto* const kForced = ::testing::AddGlobalTestEnvironment(new ForcedClassifier);

// The classes of a window read byte by byte from the class table; byte 64 is read for a pair.
WindowClasses referenceClasses(const std::array<unsigned char, 65>& w)
{
    WindowClasses c{};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned char b = w[i];
        const auto bit = [i](bool in) { return static_cast<std::uint64_t>(in) << i; };
        c.high |= bit(isIn(ByteClass::HighBit, b));
        c.lf |= bit(isIn(ByteClass::LineFeed, b));
        c.plain |= bit(isIn(ByteClass::PlainText, b));
        c.allowed |= bit(isIn(ByteClass::Blank, b) || isIn(ByteClass::LineFeed, b) ||
                         isIn(ByteClass::PlainText, b) || isIn(ByteClass::HighBit, b) || b == ' ');
        c.okLead |= bit(isIn(ByteClass::GbLead, b));
        c.okTrail |= bit(isIn(ByteClass::GbHigh, b));
        c.alnum |= bit(isIn(ByteClass::Alnum, b));
        c.textStop |= bit(isIn(ByteClass::HzTextStop, b));
        c.pair |= bit(isIn(ByteClass::PairFirst, b) && isIn(ByteClass::Printable, w[i + 1]));
    }
    return c;
}

// Neighbours on both sides of every bound of the classes.
const unsigned char kNeighbours[] = {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x1F,
                                     0x20, 0x21, 0x2F, 0x30, 0x39, 0x3A, 0x40, 0x41, 0x5A,
                                     0x5B, 0x60, 0x61, 0x77, 0x78, 0x7A, 0x7B, 0x7D, 0x7E,
                                     0x7F, 0x80, 0x8A, 0xA0, 0xA1, 0xF7, 0xF8, 0xFE, 0xFF};

TEST(Classifier, EveryClassOfEveryByteAtEveryLaneInEachClassifierHere)
{
    for (const Classifier classifier : test::runnableClassifiers()) {
        const auto classify = windowWalks(classifier).classify;
        for (const unsigned char neighbour : kNeighbours) {
            for (unsigned lane = 0; lane < 65; ++lane) {
                for (unsigned value = 0; value < 256; ++value) {
                    std::array<unsigned char, 65> w{};
                    w.fill(neighbour);
                    // Another lane varies too, so that each holds many values over the loop.
                    w[(lane + 23) % 65] = static_cast<unsigned char>(value * 7 + 3);
                    w[lane] = static_cast<unsigned char>(value);
                    const WindowClasses expected = referenceClasses(w);
                    WindowClasses got{};
                    classify(w.data(), got);
                    const std::string where =
                        test::nameOf(classifier) + ", byte " + std::to_string(value) + " at lane " +
                        std::to_string(lane) + " among " + std::to_string(neighbour);
                    ASSERT_EQ(got.high, expected.high) << "high, " << where;
                    ASSERT_EQ(got.lf, expected.lf) << "LF, " << where;
                    ASSERT_EQ(got.plain, expected.plain) << "plain, " << where;
                    ASSERT_EQ(got.allowed, expected.allowed) << "allowed, " << where;
                    ASSERT_EQ(got.okLead, expected.okLead) << "lead, " << where;
                    ASSERT_EQ(got.okTrail, expected.okTrail) << "trail, " << where;
                    ASSERT_EQ(got.alnum, expected.alnum) << "letters and digits, " << where;
                    ASSERT_EQ(got.textStop, expected.textStop) << "text stops, " << where;
                    ASSERT_EQ(got.pair, expected.pair) << "pairs, " << where;
                }
            }
        }
    }
    const std::string lacked = test::lackedClassifiers();
    if (!lacked.empty()) GTEST_SKIP() << "not on this processor, so not tested here: " << lacked;
}

// The first byte of a search class in a range, read byte by byte.
bool inSearchClass(SearchClass c, unsigned char b)
{
    switch (c) {
    case SearchClass::HintMark:
        return isIn(ByteClass::WiderLead, b) || b == 0x1A;
    case SearchClass::LineFeed:
        return b == '\n';
    }
    return false;
}

// Each classifier's search against the byte-wise reading: every byte value at every position of
// ranges shorter than a window, as long, and over several, among neighbours on both sides of the
// class's bounds. Each range is a buffer of its own size at any alignment, so that a read at or
// past its limit is one the sanitizers see.
TEST(Classifier, EverySearchFindsTheFirstByteOfItsClassInEachClassifierHere)
{
    const unsigned char neighbours[] = {0x00, 0x09, 0x0B, 0x19, 0x1B, 0x80, 0xA1, 0xFF};
    const std::size_t lengths[] = {0, 1, 17, 63, 64, 65, 130, 200};
    for (const Classifier classifier : test::runnableClassifiers()) {
        const auto firstIn = windowWalks(classifier).firstIn;
        for (const SearchClass c : kEverySearchClass) {
            const unsigned char further = c == SearchClass::LineFeed ? '\n' : 0x81;
            ASSERT_TRUE(inSearchClass(c, further));
            for (const unsigned char neighbour : neighbours) {
                ASSERT_FALSE(inSearchClass(c, neighbour));
                for (const std::size_t length : lengths) {
                    for (const std::size_t shift : {0, 3}) {
                        std::vector<unsigned char> buffer(shift + length, neighbour);
                        const unsigned char* const from = buffer.data() + shift;
                        const unsigned char* const limit = from + length;
                        ASSERT_EQ(firstIn(c, from, limit), limit) << test::nameOf(classifier);
                        for (std::size_t at = 0; at < length; ++at) {
                            for (unsigned value = 0; value < 256; ++value) {
                                buffer[shift + at] = static_cast<unsigned char>(value);
                                // A byte of the class further on, which the search must not pass.
                                if (at + 40 < length) buffer[shift + at + 40] = further;
                                const bool in = inSearchClass(c, static_cast<unsigned char>(value));
                                const unsigned char* const expected = in ? from + at
                                                                      : at + 40 < length
                                                                          ? from + at + 40
                                                                          : limit;
                                ASSERT_EQ(firstIn(c, from, limit), expected)
                                    << test::nameOf(classifier) << ", byte " << value << " at "
                                    << at << " of " << length << " among " << int{neighbour};
                                buffer[shift + at] = neighbour;
                                if (at + 40 < length) buffer[shift + at + 40] = neighbour;
                            }
                        }
                    }
                }
            }
        }
    }
    const std::string lacked = test::lackedClassifiers();
    if (!lacked.empty()) GTEST_SKIP() << "not on this processor, so not tested here: " << lacked;
}

// Each classifier's count against the byte-wise one, on ranges of every length up to several
// windows at any alignment (each a buffer of its own size), of bytes of every value, and on one
// long range all in the class: no count of a window's lanes may wrap.
TEST(Classifier, EveryCountCountsTheBytesOfItsClassInEachClassifierHere)
{
    for (const Classifier classifier : test::runnableClassifiers()) {
        const auto countIn = windowWalks(classifier).countIn;
        for (const SearchClass c : kEverySearchClass) {
            for (std::size_t length = 0; length <= 200; ++length) {
                for (const std::size_t shift : {0, 7}) {
                    std::vector<unsigned char> buffer(shift + length);
                    for (unsigned seed = 0; seed < 8; ++seed) {
                        long expected = 0;
                        for (std::size_t i = 0; i < length; ++i) {
                            // Every value over the seeds, and runs of the class's bytes.
                            const unsigned value = (i * 37 + seed * 101) % 256;
                            const unsigned char b = seed % 2 == 0 && i % 5 < 2
                                                        ? (c == SearchClass::LineFeed ? '\n' : 0x1A)
                                                        : static_cast<unsigned char>(value);
                            buffer[shift + i] = b;
                            expected += inSearchClass(c, b) ? 1 : 0;
                        }
                        const unsigned char* const from = buffer.data() + shift;
                        ASSERT_EQ(countIn(c, from, from + length), expected)
                            << test::nameOf(classifier) << ", " << length << " bytes from " << shift
                            << ", seed " << seed;
                    }
                }
            }
            const std::vector<unsigned char> all(100000, c == SearchClass::LineFeed ? '\n' : 0x81);
            EXPECT_EQ(countIn(c, all.data(), all.data() + all.size()), 100000)
                << test::nameOf(classifier);
        }
    }
    const std::string lacked = test::lackedClassifiers();
    if (!lacked.empty()) GTEST_SKIP() << "not on this processor, so not tested here: " << lacked;
}

TEST(Classifier, ScalarAndSse2OnEveryX86_64AndAvx512OnlyWithAvx2)
{
    EXPECT_TRUE(classifierRuns(Classifier::Scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(classifierRuns(Classifier::Sse2));
#endif
    EXPECT_TRUE(classifierRuns(Classifier::Avx2) || !classifierRuns(Classifier::Avx512));
}

TEST(Classifier, NamesRoundTripAndUnknownNamesAreNone)
{
    for (const Classifier c : kEveryClassifier)
        EXPECT_EQ(classifierNamed(classifierName(c)), c) << test::nameOf(c);
    for (const char* name : {"", "AVX2", "sse", "avx-512", "scalar "})
        EXPECT_FALSE(classifierNamed(name).has_value()) << '"' << name << '"';
}

// The classifier of this process: the forced one (this processor runs it, or the environment
// above skipped the run), else the widest here.
TEST(Classifier, TheForcedOneOrElseTheWidestIsActive)
{
    Classifier widest = Classifier::Scalar;
    for (const Classifier c : test::runnableClassifiers())
        widest = c;
    const char* forced = std::getenv("TESSELIN_FORCE_CLASSIFIER");
    const Classifier expected = forced != nullptr ? *classifierNamed(forced) : widest;
    EXPECT_EQ(test::nameOf(activeClassifier()), test::nameOf(expected));
    EXPECT_EQ(&activeWindowWalks(), &windowWalks(expected));
}

} // namespace
} // namespace tesselin::fast_paths
