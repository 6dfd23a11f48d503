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
#include "engine/scanner/classifier.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/scanner/classifiers.h"
#include "tests/engine/test_bytes.h"

namespace tesselin::fast_paths {
namespace {

using test::gbChars;
using test::hex;
using test::hzForm;
using test::ReadSizes;
using test::sameBytes;

auto walkOf(Classifier c)
{
    return windowWalks(c).hzText;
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

Walked walk(Classifier classifier, const std::string& input, std::size_t bound, bool gbMode)
{
    const std::string bytes = input + std::string(kWindowReach, '\0');
    std::vector<char> out(std::size_t{64} << 10);
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const HzTextTaken t = walkOf(classifier)(
        HzTextJob{from, from + bound, out.data(), out.data() + out.size(), gbMode, true});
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

    for (const Classifier classifier : test::runnableClassifiers()) {
        for (const Case& c : cases) {
            const Walked w = walk(classifier, c.input, c.bound, c.gbMode);
            const std::string where = std::string(test::nameOf(classifier)) + ", " + c.name;
            EXPECT_TRUE(sameBytes(w.gb, c.gb)) << where;
            EXPECT_EQ(w.end, c.end) << where;
            EXPECT_EQ(w.lineFeeds, c.lineFeeds) << where;
            EXPECT_EQ(w.gbMode, c.endsInGbMode) << where;
            EXPECT_EQ(static_cast<int>(w.why), static_cast<int>(c.why)) << where;
        }
    }
}

// Through the scanner: the conversion with this process's classifier (ctest runs these tests
// once with each, by TESSELIN_FORCE_CLASSIFIER) against the automaton alone, with CR LF (at
// several read sizes) and LF line ends.
void expectSameAsAutomaton(const std::string& input)
{
    const std::string classifier = "classifier " + test::nameOf(activeClassifier());
    for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
        const MemoryRun reference = test::byAutomaton({}, input, Command::Convert, lineEnd);
        const RunSettings settings;
        for (const ReadSizes& sizes :
             {ReadSizes{std::size_t{64} << 10}, ReadSizes{7}, ReadSizes{300, 3}}) {
            test::ReadSizeSource source(input, sizes);
            const MemoryRun fast = convertSource(settings, source, Command::Convert, lineEnd);
            const std::string where = std::string(lineEnd == LineEnd::Lf ? "LF" : "CR LF") + ", " +
                                      classifier + ", " + test::describe(sizes) + ", input " +
                                      test::showHex(input.substr(0, 80));
            ASSERT_EQ(fast.result, reference.result) << where;
            ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
            ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where;
            ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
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
