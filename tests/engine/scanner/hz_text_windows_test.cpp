// The walk of HZ text 64 bytes at a time (engine/scanner/hz_text_windows.h), with each
// instruction set this processor runs: its classes against a byte-wise reading, every byte value
// at every lane of a window; where it stops and in which mode on small fixtures; and through the
// scanner, every shape of HZ text at every place of a window, against the automaton alone.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/scanner/hz_text_windows.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/test_bytes.h"

#if defined(TESSELIN_GB_LINE_WINDOWS)

namespace tesselin::fast_paths {
namespace {

using test::gbChars;
using test::hex;
using test::hzForm;
using test::ReadSizes;
using test::sameBytes;

struct InstructionSet {
    const char* name;
    void (*classes)(const unsigned char*, HzWindowClasses&);
    HzTextTaken (*walk)(const HzTextJob&);
};

std::vector<InstructionSet> instructionSets()
{
    std::vector<InstructionSet> sets = {{"SSE2", hzWindowClassesSse2, hzTextSse2}};
    if (avx2Runs()) sets.push_back({"AVX2", hzWindowClassesAvx2, hzTextAvx2});
    if (avx512Runs()) sets.push_back({"AVX-512", hzWindowClassesAvx512, hzTextAvx512});
    return sets;
}

// The classes, read byte by byte from their definitions; a pair's second byte may be byte 64.
HzWindowClasses referenceClasses(const std::array<unsigned char, 65>& w)
{
    HzWindowClasses c{};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned b = w[i];
        const unsigned next = w[i + 1];
        const auto bit = [i](bool in) { return static_cast<std::uint64_t>(in) << i; };
        c.textStop |= bit(b == '~' || b == '\n' || b == 0);
        c.pair |= bit(b >= 0x21 && b <= 0x77 && next >= 0x21 && next <= 0x7E);
    }
    return c;
}

const unsigned char kNeighbours[] = {0x00, 0x01, 0x09, 0x0A, 0x0B, 0x1A, 0x20, 0x21, 0x77, 0x78,
                                     0x7B, 0x7D, 0x7E, 0x7F, 0x80, 0x8A, 0xA1, 0xFE, 0xFF};

TEST(HzTextWindows, ClassesOfEveryByteAtEveryLane)
{
    for (const InstructionSet& set : instructionSets()) {
        for (const unsigned char neighbour : kNeighbours) {
            for (unsigned lane = 0; lane < 65; ++lane) {
                for (unsigned value = 0; value < 256; ++value) {
                    std::array<unsigned char, 65> w{};
                    w.fill(neighbour);
                    w[(lane + 23) % 65] = static_cast<unsigned char>(value * 7 + 3);
                    w[lane] = static_cast<unsigned char>(value);
                    const HzWindowClasses expected = referenceClasses(w);
                    HzWindowClasses got{};
                    set.classes(w.data(), got);
                    const std::string where =
                        std::string(set.name) + ", byte " + std::to_string(value) + " at lane " +
                        std::to_string(lane) + " among " + std::to_string(neighbour);
                    ASSERT_EQ(got.textStop, expected.textStop) << "text stops, " << where;
                    ASSERT_EQ(got.pair, expected.pair) << "pairs, " << where;
                }
            }
        }
    }
}

// The walk on its own over `input` (followed by bytes that end its windows' reach), windows up
// to `bound` bytes from the start.
struct Walked {
    std::string gb;
    std::size_t end;
    long lineFeeds;
    bool gbMode;
    HzTextEnd why;
};

Walked walk(const InstructionSet& set, const std::string& input, std::size_t bound, bool gbMode)
{
    const std::string bytes = input + std::string(kWindowReach, '\0');
    std::vector<char> out(std::size_t{64} << 10);
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const HzTextTaken t =
        set.walk(HzTextJob{from, from + bound, out.data(), out.data() + out.size(), gbMode, true});
    return {std::string(out.data(), t.to), static_cast<std::size_t>(t.end - from), t.lineFeeds,
            t.gbMode, t.why};
}

TEST(HzTextWindows, StopsWhereGbModeMustReportAndAtTheBoundInEitherMode)
{
    const std::string gb = gbChars(3);
    const std::string text = "a~{" + hzForm(gb) + "~}b~~c~\nd~x\n";
    struct Case {
        const char* name;
        std::string input;
        std::size_t bound;
        std::string gb;  // the output
        std::size_t end; // the first byte left
        long lineFeeds;
        HzTextEnd why;
        bool gbMode; // at the start
        bool endsInGbMode;
    };
    const std::string longGb = hzForm(gbChars(40)); // 80 bytes of pairs
    const Case cases[] = {
        {"TextAndItsEscapes", text, text.size(), "a" + gb + "b~cd~x\r\n", 64, 2, HzTextEnd::Bound,
         false, false},
        {"AnErrorInGbMode", "~{" + hzForm(gb) + " x~}\n", 20, gb, 8, 0, HzTextEnd::Stopped, false,
         true},
        {"AGbCharacterInGbMode", "~{" + hzForm(gb) + gb + "~}", 20, gb, 8, 0, HzTextEnd::Stopped,
         false, true},
        {"FromGbMode", hzForm(gb) + "~}z\n", 20, gb + "z\r\n", 64, 1, HzTextEnd::Bound, true,
         false},
        // Line ends at a window's last byte and at its first, a NUL, then "~{" after a line
        // end and the stretch closed within the next window.
        {"LineEndsAtTheWindowsEdges",
         std::string(63, 'a') + "\n\n" + std::string(1, '\0') + "b\n~{" + hzForm(gb) + "~}c", 65,
         std::string(63, 'a') + "\r\n\r\nb\r\n" + gb + "c", 128, 3, HzTextEnd::Bound, false, false},
        // A stretch from an odd place across the bound: the window's last pair is finished
        // with the next window's first byte, and the walk stops after it, where a pair begins.
        {"AStretchPastTheBound", "x~{" + longGb + "~}", 1, "x" + gbChars(40).substr(0, 62), 64 + 1,
         0, HzTextEnd::Bound, false, true},
    };

    for (const InstructionSet& set : instructionSets()) {
        for (const Case& c : cases) {
            const Walked w = walk(set, c.input, c.bound, c.gbMode);
            const std::string where = std::string(set.name) + ", " + c.name;
            EXPECT_TRUE(sameBytes(w.gb, c.gb)) << where;
            EXPECT_EQ(w.end, c.end) << where;
            EXPECT_EQ(w.lineFeeds, c.lineFeeds) << where;
            EXPECT_EQ(w.gbMode, c.endsInGbMode) << where;
            EXPECT_EQ(static_cast<int>(w.why), static_cast<int>(c.why)) << where;
        }
    }
}

// Through the scanner: the conversion with each vector code against the automaton alone, with
// CR LF (at several read sizes) and LF line ends.
void expectSameAsAutomaton(const std::string& input)
{
    RunSettings off;
    off.fastPaths = 0;
    for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
        const MemoryRun reference = convertBytes(off, input, kConvertCommand, lineEnd);
        for (const std::int32_t code : {0, 1, 2, 3}) {
            RunSettings settings;
            settings.vectorCode = code;
            for (const ReadSizes& sizes :
                 {ReadSizes{std::size_t{64} << 10}, ReadSizes{7}, ReadSizes{300, 3}}) {
                test::ReadSizeSource source(input, sizes);
                const MemoryRun fast = convertSource(settings, source, kConvertCommand, lineEnd);
                const std::string where = std::string(lineEnd == LineEnd::Lf ? "LF" : "CR LF") +
                                          ", vector code " + std::to_string(code) + ", " +
                                          test::describe(sizes) + ", input " +
                                          test::showHex(input.substr(0, 80));
                ASSERT_EQ(fast.result, reference.result) << where;
                ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
                ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where;
                ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
            }
        }
    }
}

// HZ text at a place: each escape, stretches of one and more pairs (with "~" as a second byte),
// stretches that end in an error, a GB character or a line end, "~}" where no pair begins, NUL,
// bytes with bit 7 set in ASCII mode, and "~" before the input's last bytes.
std::vector<std::string> shapes()
{
    const std::string pairs = hzForm(gbChars(5));
    const std::string nul(1, '\0');
    return {
        "~{" + pairs + "~}a~{" + hzForm(gbChars(1)) + "~}\n",
        "~~x~\ny~z~" + nul + "b" + nul + "\n\n",
        "~{0~1~~}x~{" + pairs + "\n" + pairs + "~}\n",
        "~{" + pairs + " ~}\n~{" + pairs + gbChars(2) + "~}\n",
        "~{" + pairs + "x~}~}\n~{~}~{" + pairs + "0~}\n",
        hex("B0 A1 80 FF") + "~{" + pairs + "~}" + hex("C1") + "\n",
        "~{" + hzForm(gbChars(40)) + "~}" + std::string(70, 'q') + "\n",
    };
}

TEST(HzTextWindows, EveryShapeAtEveryPlaceAsTheAutomatonAlone)
{
    // Text the walk takes after each shape, so that the shapes stand where it starts windows.
    std::string after;
    while (after.size() < 2 * kWindowReach)
        after += "ab ~{" + hzForm(gbChars(4)) + "~} cd\n";
    for (const std::string& shape : shapes()) {
        for (std::size_t k = 0; k <= 130; ++k) {
            const std::string gbPrefix = "~{" + hzForm(gbChars(k / 2)) + "~}";
            for (const std::string& prefix :
                 {std::string(k, 'x'), gbPrefix, std::string(k, 'y') + "\n"}) {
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
