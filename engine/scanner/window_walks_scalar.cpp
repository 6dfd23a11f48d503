// The window classifier a byte at a time, from the class table of byte_classes.h, and the walks
// and searches of whole windows built on it: for processors without the vector classifiers, and the
// reference the tests hold them against.
#include <cstring>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/window_walks.h"

namespace tesselin::fast_paths {

namespace {

// Supplies the byte-level steps that the window templates take as their parameter: 64-bit masks of
// a window and copies of stretches. In each mask bit i stands for the byte at p[i], so the lowest
// set bit is the earliest byte.
struct ScalarLanes {
    [[gnu::always_inline]] static void classify(const unsigned char* p, WindowClasses& c)
    {
        using byte_classes::ByteClass;
        using byte_classes::isIn;
        // Cleared first because the loop only ORs bits in; masks left from an earlier window would
        // otherwise survive.
        c = WindowClasses{};
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned char b = p[i];
            // Widened to 64 bits before the shift, since i reaches 63 and a shifted bool would
            // only be an int.
            const auto bit = [i](bool in) { return static_cast<std::uint64_t>(in) << i; };
            c.high |= bit(isIn(ByteClass::HighBit, b));
            c.lf |= bit(isIn(ByteClass::LineFeed, b));
            c.plain |= bit(isIn(ByteClass::PlainText, b));
            c.allowed |= bit(isIn(ByteClass::PlainOrBlank, b) || isIn(ByteClass::LineFeed, b) ||
                             isIn(ByteClass::HighBit, b));
            c.okLead |= bit(isIn(ByteClass::GbLead, b));
            c.okTrail |= bit(isIn(ByteClass::GbHigh, b));
            c.alnum |= bit(isIn(ByteClass::Alnum, b));
            c.textStop |= bit(isIn(ByteClass::HzTextStop, b));
            // A pair is judged by two neighbouring bytes, so i = 63 reads p[64]: 65 bytes must be
            // readable from p.
            c.pair |= bit(isIn(ByteClass::PairFirst, b) && isIn(ByteClass::Printable, p[i + 1]));
        }
    }
    template <SearchClass c> static std::uint64_t searchMask(const unsigned char* p)
    {
        using byte_classes::ByteClass;
        using byte_classes::isIn;
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 64; ++i) {
            // Any class other than HintMark is searched as a line feed.
            const bool in = c == SearchClass::HintMark
                                ? isIn(ByteClass::WiderLead, p[i]) || p[i] == kInputEnd
                                : isIn(ByteClass::LineFeed, p[i]);
            m |= static_cast<std::uint64_t>(in) << i;
        }
        return m;
    }
    static void storeStretch(char* to, const unsigned char* from, unsigned n)
    {
        // Writes exactly n bytes, where the vector versions store whole vectors; the two ranges
        // must not overlap.
        std::memcpy(to, from, n);
    }
    static void storeStretchSettingBit7(char* to, const unsigned char* from, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            to[i] = static_cast<char>(from[i] | byte_ranges::kBit7);
    }
    static void storeCleared64(char* to, const unsigned char* from)
    {
        // There is no length to limit this: 64 bytes must be readable at from and writable at to.
        for (unsigned i = 0; i < 64; ++i)
            to[i] = static_cast<char>(from[i] & byte_ranges::kLow7);
    }
};

GbLinesTaken gbLines(const GbLinesJob& job)
{
    return gbLinesInWindows<ScalarLanes>(job);
}

HzTextTaken hzText(const HzTextJob& job)
{
    return hzTextInWindows<ScalarLanes>(job);
}

const unsigned char* firstIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return firstInWindows<ScalarLanes>(c, from, limit);
}

long countIn(SearchClass c, const unsigned char* from, const unsigned char* limit)
{
    return countInWindows<ScalarLanes>(c, from, limit);
}

} // namespace

// Without extern a const at namespace scope would be local to this file. The entries are matched
// by position.
extern const WindowWalks kScalarWalks{ScalarLanes::classify, gbLines, hzText, firstIn, countIn};

} // namespace tesselin::fast_paths
