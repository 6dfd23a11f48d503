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
using test::repeated;
using test::sameBytes;

auto walkOf(Classifier c)
{
    return windowWalks(c).gbLines;
}

// The walk on its own: lines from the start of `input` (followed by room to read past its
// bound), 80 columns, CR LF line ends.
struct Walked {
    std::string hz;
    std::size_t taken;
    long lines;
    bool wroteGb;
};

Walked walk(Classifier classifier, const std::string& input)
{
    std::string bytes = input + std::string(kWindowReach, '\0');
    std::vector<char> out(std::size_t{64} << 10);
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const GbLinesTaken t = walkOf(classifier)(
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
    for (const Classifier classifier : test::runnableClassifiers()) {
        for (const Case& c : cases) {
            const Walked w = walk(classifier, c.input);
            EXPECT_TRUE(sameBytes(w.hz, c.hz)) << test::nameOf(classifier) << ", " << c.name;
            EXPECT_EQ(w.taken, c.taken) << test::nameOf(classifier) << ", " << c.name;
            EXPECT_EQ(w.wroteGb, c.wroteGb) << test::nameOf(classifier) << ", " << c.name;
        }
    }
}

// Through the scanner: the conversion with this process's classifier (ctest runs these tests
// once with each, by TESSELIN_FORCE_CLASSIFIER) against the automaton alone, with CR LF (at
// several read sizes) and LF line ends.
void expectSameAsAutomaton(const std::string& input)
{
    const MemoryRun reference = test::byAutomaton({}, input, Command::Convert);
    const MemoryRun referenceLf = test::byAutomaton({}, input, Command::Convert, LineEnd::Lf);
    const std::string classifier = "classifier " + test::nameOf(activeClassifier());
    const RunSettings settings;
    for (const ReadSizes& sizes :
         {ReadSizes{std::size_t{64} << 10}, ReadSizes{7}, ReadSizes{300, 3}}) {
        const MemoryRun fast = test::convertInReads(settings, input, Command::Convert, sizes);
        const std::string where = classifier + ", " + test::describe(sizes) + ", input " +
                                  test::showHex(input.substr(0, 80));
        ASSERT_EQ(fast.result, reference.result) << where;
        ASSERT_TRUE(sameBytes(fast.output, reference.output)) << where;
        ASSERT_TRUE(sameBytes(fast.rejected, reference.rejected)) << where;
        ASSERT_EQ(fast.diagnostics, reference.diagnostics) << where;
    }
    const MemoryRun fastLf = convertBytes(settings, input, Command::Convert, LineEnd::Lf);
    ASSERT_TRUE(sameBytes(fastLf.output, referenceLf.output))
        << "LF line ends, " << classifier << ", input " << test::showHex(input.substr(0, 80));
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
// the input, which are left to the token walk.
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
