// The walk of whole GB lines 64 bytes at a time (engine/scanner/gb_line_windows.h), with each
// instruction set this processor runs: its classes against a byte-wise reading, every byte value
// at every lane of a window; what it takes and writes of small fixtures; and through the scanner,
// every shape of a line at every place of a window, against the automaton alone.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/scanner/gb_line_windows.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/test_bytes.h"

#if defined(TESSELIN_GB_LINE_WINDOWS)

namespace tesselin::fast_paths {
namespace {

using test::gbChars;
using test::hex;
using test::hzForm;
using test::ReadSizes;
using test::repeated;
using test::sameBytes;

struct InstructionSet {
    const char* name;
    void (*classes)(const unsigned char*, WindowClasses&);
    GbLinesTaken (*walk)(const GbLinesJob&);
};

// The instruction sets this processor runs (SSE2 on every x86-64 processor).
std::vector<InstructionSet> instructionSets()
{
    std::vector<InstructionSet> sets = {{"SSE2", windowClassesSse2, gbLinesSse2}};
    if (avx2Runs()) sets.push_back({"AVX2", windowClassesAvx2, gbLinesAvx2});
    if (avx512Runs()) sets.push_back({"AVX-512", windowClassesAvx512, gbLinesAvx512});
    return sets;
}

TEST(GbLineWindows, SseTwoAlwaysAndTheWiderSetsWhereTheProcessorHasThem)
{
    EXPECT_TRUE(avx2Runs() || !avx512Runs()) << "AVX-512 is only taken with AVX2";
    if (!avx512Runs()) {
        GTEST_SKIP() << "no AVX-512" << (avx2Runs() ? "" : " nor AVX2")
                     << " here: those walks are not tested on this processor";
    }
}

// The classes, read byte by byte from their definitions.
WindowClasses referenceClasses(const std::array<unsigned char, 64>& w)
{
    WindowClasses c{};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned b = w[i];
        const auto bit = [i](bool in) { return static_cast<std::uint64_t>(in) << i; };
        c.high |= bit(b >= 0x80);
        c.lf |= bit(b == 0x0A);
        c.plain |= bit(b >= 0x21 && b <= 0x7D);
        c.allowed |= bit((b >= 0x09 && b <= 0x0D) || (b >= 0x20 && b <= 0x7D) || b >= 0x80);
        c.okLead |= bit(b >= 0xA1 && b <= 0xF7);
        c.okTrail |= bit(b >= 0xA1 && b <= 0xFE);
        c.alnum |= bit((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
    }
    return c;
}

// Neighbours on both sides of every bound of the classes.
const unsigned char kNeighbours[] = {
    0x00, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x1F, 0x20, 0x21, 0x2F, 0x30, 0x39, 0x3A, 0x40, 0x41, 0x5A,
    0x5B, 0x60, 0x61, 0x7A, 0x7B, 0x7D, 0x7E, 0x7F, 0x80, 0xA0, 0xA1, 0xF7, 0xF8, 0xFE, 0xFF};

TEST(GbLineWindows, ClassesOfEveryByteAtEveryLane)
{
    for (const InstructionSet& set : instructionSets()) {
        for (const unsigned char neighbour : kNeighbours) {
            for (unsigned lane = 0; lane < 64; ++lane) {
                for (unsigned value = 0; value < 256; ++value) {
                    std::array<unsigned char, 64> w{};
                    w.fill(neighbour);
                    w[(lane + 23) % 64] = static_cast<unsigned char>(value * 7 + 3);
                    w[lane] = static_cast<unsigned char>(value);
                    const WindowClasses expected = referenceClasses(w);
                    WindowClasses got{};
                    set.classes(w.data(), got);
                    const std::string where =
                        std::string(set.name) + ", byte " + std::to_string(value) + " at lane " +
                        std::to_string(lane) + " among " + std::to_string(neighbour);
                    ASSERT_EQ(got.high, expected.high) << "high, " << where;
                    ASSERT_EQ(got.lf, expected.lf) << "LF, " << where;
                    ASSERT_EQ(got.plain, expected.plain) << "plain, " << where;
                    ASSERT_EQ(got.allowed, expected.allowed) << "allowed, " << where;
                    ASSERT_EQ(got.okLead, expected.okLead) << "lead, " << where;
                    ASSERT_EQ(got.okTrail, expected.okTrail) << "trail, " << where;
                    ASSERT_EQ(got.alnum, expected.alnum) << "letters and digits, " << where;
                }
            }
        }
    }
}

// The walk on its own: lines from the start of `input` (followed by room to read past its
// bound), 80 columns, CR LF line ends.
struct Walked {
    std::string hz;
    std::size_t taken;
    long lines;
    bool wroteGb;
};

Walked walk(const InstructionSet& set, const std::string& input)
{
    std::string bytes = input + std::string(kWindowReach, '\0');
    std::vector<char> out(std::size_t{64} << 10);
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const GbLinesTaken t = set.walk(
        GbLinesJob{from, from + input.size(), out.data(), out.data() + out.size(), 80, true});
    return {std::string(out.data(), t.to), static_cast<std::size_t>(t.end - from), t.lines,
            t.wroteGb};
}

TEST(GbLineWindows, TakesTheLinesItProvesAndLeavesTheFirstItCannot)
{
    const std::string gb = gbChars(3);
    struct Case {
        const char* name;
        std::string input;
        std::string hz;    // of the lines taken
        std::size_t taken; // input bytes
        bool wroteGb;
    };
    const std::string line1 = "ab " + gb + "x, y\n"; // a cut stretch: "x," after GB
    const std::string hz1 = "ab ~{" + hzForm(gb) + "~}x , y\r\n";
    const std::string longGb = std::string(30, 'q') + gbChars(30) + "\n"; // 90 columns: wraps
    const Case cases[] = {
        {"LinesOfTextAndGb", line1 + "\n" + line1, hz1 + "\r\n" + hz1, 2 * line1.size() + 1, true},
        {"AsciiOnly", "I, a b\n", "I , a b\r\n", 7, false},
        {"GbRunAtTheLineEnd", gb + "\n", "~{" + hzForm(gb) + "~}\r\n", 7, true},
        {"StopsAtATilde", line1 + "a~\n" + line1, hz1, line1.size(), true},
        {"StopsAtGbTextToWrap", line1 + longGb + line1, hz1, line1.size(), true},
        {"StopsAtALoneLead", line1 + "a" + hex("B0") + " \n", hz1, line1.size(), true},
        {"StopsAtASecondByteThatIsAscii", "x\n" + hex("B0 41") + "\n", "x\r\n", 2, false},
        {"StopsAtALeadOverF7", "x\n" + hex("F8 A1") + "\n", "x\r\n", 2, false},
        {"StopsAtAnOpenLine", line1 + "abc", hz1, line1.size(), true},
    };
    for (const InstructionSet& set : instructionSets()) {
        for (const Case& c : cases) {
            const Walked w = walk(set, c.input);
            EXPECT_TRUE(sameBytes(w.hz, c.hz)) << set.name << ", " << c.name;
            EXPECT_EQ(w.taken, c.taken) << set.name << ", " << c.name;
            EXPECT_EQ(w.wroteGb, c.wroteGb) << set.name << ", " << c.name;
        }
    }
}

// Through the scanner: the conversion with each vector code against the automaton alone, with
// CR LF (at several read sizes) and LF line ends.
void expectSameAsAutomaton(const std::string& input)
{
    RunSettings off;
    off.fastPaths = 0;
    const MemoryRun reference = convertBytes(off, input, kConvertCommand);
    const MemoryRun referenceLf = convertBytes(off, input, kConvertCommand, LineEnd::Lf);
    for (const std::int32_t code : {0, 1, 2, 3}) {
        RunSettings settings;
        settings.vectorCode = code;
        for (const ReadSizes& sizes :
             {ReadSizes{std::size_t{64} << 10}, ReadSizes{7}, ReadSizes{300, 3}}) {
            const MemoryRun fast = test::convertInReads(settings, input, kConvertCommand, sizes);
            const std::string where = "vector code " + std::to_string(code) + ", " +
                                      test::describe(sizes) + ", input " +
                                      test::showHex(input.substr(0, 80));
            ASSERT_EQ(fast.result, reference.result) << where;
            ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
            ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where;
            ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
        }
        const MemoryRun fastLf = convertBytes(settings, input, kConvertCommand, LineEnd::Lf);
        ASSERT_TRUE(sameBytes(fastLf.output, referenceLf.output))
            << "LF line ends, vector code " << code << ", input "
            << test::showHex(input.substr(0, 80));
    }
}

// What a line holds at a place: each kind of place of the walk (a GB run's start and end, cut
// and whole stretches of two, the LF) and each byte that makes it leave a line, with lines that
// end at and past the width.
std::vector<std::string> shapes()
{
    const std::string gb = gbChars(5);
    return {
        gb + " ab x, " + gbChars(1) + "I," + gbChars(2) + ")\n",
        gbChars(1) + "\n" + gbChars(40) + "\n",
        "a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v,\n",
        // 75 and 78 bytes, 85 and 83 columns with the spaces of their cut stretches, which are
        // in the first bytes: in one window, or in the one before a window without a line end.
        "a, a, a, a, a, a, a, a, a, a, " + std::string(45, 'w') + "\n",
        "a, a, a, a, a, " + std::string(63, 'w') + "\n",
        // 62 bytes, 83 columns with the spaces of its cut stretches: a window's second line.
        "\n" + repeated("a, ", 20) + "a,\n",
        "a,\nb,\n,c\n\n.. ..\n" + gbChars(1) + "x,\n",
        "(1) ,,, .a; ab a.b " + gbChars(1) + "+-" + gbChars(1) + "<>=\n",
        " \t\v\f\r " + gb + "\r\n",
        gb + hex("B0") + " x\n",
        gb + hex("A1 41") + "b\n",
        gb + hex("F8 A1") + "\n",
        gb + hex("80") + hex("A0 A1 FF") + "\n",
        gb + hex("B0 FF") + "\n" + gb + hex("B0 80") + "\n" + gb + hex("C0 A0") + "\n",
        "ab~cd\n",
        std::string("x") + '\0' + "y\n" + "\x01\x7F\n",
        std::string(78, 'w') + "a,\n" + std::string(77, 'w') + "a,\n",
        std::string(60, 'w') + gbChars(10) + "\n" + gbChars(40) + "y\n",
    };
}

// Each shape at every place of a window: after k bytes of text, of blanks, of GB text, and on
// the line after one of k bytes; then the shape again at the next line's start. Lines follow that
// the walk takes, so that the shapes stand where it starts windows: not in the last bytes of
// the input, which are left to the walk a stretch at a time.
TEST(GbLineWindows, EveryShapeAtEveryPlaceAsTheAutomatonAlone)
{
    std::string after;
    while (after.size() < 2 * kWindowReach)
        after += "abc " + gbChars(4) + " de\n";
    for (const std::string& shape : shapes()) {
        for (std::size_t k = 0; k <= 130; ++k) {
            const std::string gbPrefix = gbChars(k / 2) + (k % 2 == 1 ? "x" : "");
            for (const std::string& prefix :
                 {std::string(k, 'x'), std::string(k, ' '), gbPrefix, std::string(k, 'y') + "\n"}) {
                std::string input = prefix;
                input.append(shape).append(shape).append(prefix).append("\n").append(after);
                expectSameAsAutomaton(input);
                if (HasFatalFailure()) return;
            }
        }
    }
}

} // namespace
} // namespace tesselin::fast_paths

#endif
