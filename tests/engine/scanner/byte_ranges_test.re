// The table of byte ranges (byte_ranges.h) and the class table built from it (byte_classes.h)
// against the automaton that re2c builds from patterns.re itself: every byte value, and every
// pair of bytes for the patterns of two, matched by each named pattern. A range changed in
// patterns.re and not in the table, or the other way round, fails here. Generated into C++ by
// re2c at build time, as the scanner is.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/wide_run.h"

namespace tesselin::byte_ranges {
using tesselin::wideCharacterLength;
namespace {

using byte_classes::ByteClass;
using byte_classes::inRange;
using byte_classes::inRanges;
using byte_classes::isIn;
using byte_classes::oneOf;

/*!conditions:re2c*/

// The length of the longest match of the condition's pattern at the start of the bytes (read up
// to their end, not past it), or -1 for none.
long longestMatch(int condition, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> buffer = bytes;
    buffer.push_back(0); // the sentinel: its read at the limit is the end of the bytes
    const unsigned char* const s = buffer.data();
    const unsigned char* cursor = s;
    const unsigned char* const limit = s + bytes.size();
    const unsigned char* marker = s; // WIDE_CHAR backs up from a lead and a digit
/*!re2c
    re2c:api:style = free-form;
    re2c:define:YYCTYPE = "unsigned char";
    re2c:define:YYCURSOR = "cursor";
    re2c:define:YYLIMIT = "limit";
    re2c:define:YYMARKER = "marker";
    re2c:define:YYGETCONDITION = "condition";
    re2c:define:YYSETCONDITION = "static_cast<void>(@@);";
    re2c:yyfill:enable = 0;
    re2c:eof = 0;

    !include "patterns.re";

    <Ws>         WS          { return cursor - s; }
    <Lf>         LF          { return cursor - s; }
    <GbLead>     GB_LEAD     { return cursor - s; }
    <GbTrail>    GB_TRAIL    { return cursor - s; }
    <GbChar>     GB_CHAR     { return cursor - s; }
    <HzPair>     HZ_PAIR     { return cursor - s; }
    <Digit>      DIGIT       { return cursor - s; }
    <Alnum>      ALNUM       { return cursor - s; }
    <Print>      PRINT       { return cursor - s; }
    <StopPunct>  STOP_PUNCT  { return cursor - s; }
    <OtherPunct> OTHER_PUNCT { return cursor - s; }
    <FwLead>     FW_LEAD     { return cursor - s; }
    <FwDigit>    FW_DIGIT    { return cursor - s; }
    <FwPeriod>   FW_PERIOD   { return cursor - s; }
    <Number>     NUMBER      { return cursor - s; }
    <WideLead>   WIDE_LEAD   { return cursor - s; }
    <WideTrail>  WIDE_TRAIL  { return cursor - s; }
    <WideChar>   WIDE_CHAR   { return cursor - s; }
    <*>          *           { return -1; }
    <*>          $           { return -1; }
*/
}

bool matchesByte(int condition, unsigned b)
{
    return longestMatch(condition, {static_cast<unsigned char>(b)}) == 1;
}

bool matchesPair(int condition, unsigned first, unsigned second)
{
    return longestMatch(condition, {static_cast<unsigned char>(first),
                                    static_cast<unsigned char>(second)}) == 2;
}

std::string byteName(unsigned b)
{
    return "byte " + std::to_string(b);
}

// Each one-byte pattern against its ranges and the class that stands for it.
TEST(ByteRanges, EveryByteOfEachOneBytePatternAsTheAutomatonMatchesIt)
{
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<unsigned char>(v);
        const std::string where = byteName(v);
        const bool ws = matchesByte(yycWs, v);
        EXPECT_EQ(isIn(ByteClass::Whitespace, b), ws) << where;
        EXPECT_EQ(b == kTab || b == kFormFeed || b == kCarriageReturn || b == kSpace, ws) << where;
        // The blanks are WS and VT; the writer counts both, LF aside.
        EXPECT_EQ(isIn(ByteClass::Blank, b), ws || b == kVerticalTab) << where;
        EXPECT_EQ(inRange(kControlBlanks, b), (ws && b != kSpace) || b == kLineFeed ||
                                                  b == kVerticalTab)
            << where;
        const bool lf = matchesByte(yycLf, v);
        EXPECT_EQ(b == kLineFeed, lf) << where;
        EXPECT_EQ(isIn(ByteClass::LineFeed, b), lf) << where;
        const bool lead = matchesByte(yycGbLead, v);
        EXPECT_EQ(inRange(kGbLead, b), lead) << where;
        EXPECT_EQ(isIn(ByteClass::GbLead, b), lead) << where;
        const bool print = matchesByte(yycPrint, v);
        EXPECT_EQ(inRange(kPrint, b), print) << where;
        EXPECT_EQ(isIn(ByteClass::Printable, b), print) << where;
        EXPECT_EQ(isIn(ByteClass::PlainText, b), print && b != kTilde) << where;
        EXPECT_EQ(inRange(kPlain, b), print && b != kTilde) << where;
        const bool trail = matchesByte(yycGbTrail, v);
        EXPECT_EQ(print || inRange(kGbTrailHigh, b), trail) << where;
        EXPECT_EQ(isIn(ByteClass::GbHigh, b), trail && !print) << where;
        const bool digit = matchesByte(yycDigit, v);
        EXPECT_EQ(inRange(kDigit, b), digit) << where;
        EXPECT_EQ(isIn(ByteClass::Digit, b), digit) << where;
        const bool alnum = matchesByte(yycAlnum, v);
        EXPECT_EQ(digit || inRange(kCapital, b) || inRange(kSmall, b), alnum) << where;
        EXPECT_EQ(isIn(ByteClass::Alnum, b), alnum) << where;
        EXPECT_EQ(oneOf(kStopPunctuation, b), matchesByte(yycStopPunct, v)) << where;
        EXPECT_EQ(inRanges(kOtherPunctuation, b), matchesByte(yycOtherPunct, v)) << where;
        EXPECT_EQ(b == kFullWidthLead, matchesByte(yycFwLead, v)) << where;
        // The classes of HZ text and of the character sets' hints, from the same patterns.
        EXPECT_EQ(isIn(ByteClass::Tilde, b), b == kTilde && print) << where;
        EXPECT_EQ(isIn(ByteClass::HzTextStop, b), b == kTilde || lf || b == 0) << where;
        EXPECT_EQ(isIn(ByteClass::PlainOrBlank, b),
                  (print && b != kTilde) || isIn(ByteClass::Blank, b))
            << where;
        EXPECT_EQ(isIn(ByteClass::HighBit, b), (b & kBit7) != 0) << where;
        // The wider leads are high bytes that begin no GB character, below every one that does.
        EXPECT_EQ(isIn(ByteClass::WiderLead, b), (b & kBit7) != 0 && !lead && b < kGbLead.first &&
                                                     b != kBit7)
            << where;
    }
}

// GB18030's characters (GbCharacters::Gb18030) against wide_run.h, which the scanner's runs and
// long tokens take them by: every byte, every pair, and every four-byte shape from each lead
// byte class with each second byte.
TEST(ByteRanges, EveryWideCharacterAsTheAutomatonMatchesIt)
{
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<unsigned char>(v);
        EXPECT_EQ(inRange(kWideLead, b), matchesByte(yycWideLead, v)) << byteName(v);
        EXPECT_EQ(inRanges(kWideTrail, b), matchesByte(yycWideTrail, v)) << byteName(v);
    }
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned char pair[2] = {static_cast<unsigned char>(first),
                                           static_cast<unsigned char>(second)};
            EXPECT_EQ(wideCharacterLength(pair, 2) == 2, matchesPair(yycWideChar, first, second))
                << byteName(first) << ", " << byteName(second);
        }
    }
    const unsigned samples[] = {0x00, 0x2F, 0x30, 0x39, 0x3A, 0x40, 0x7F, 0x80, 0x81, 0xA1, 0xFE, 0xFF};
    for (unsigned a : samples) {
        for (unsigned b : samples) {
            for (unsigned c : samples) {
                for (unsigned d : samples) {
                    const std::vector<unsigned char> bytes{
                        static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                        static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
                    const long matched = longestMatch(yycWideChar, bytes);
                    EXPECT_EQ(static_cast<long>(wideCharacterLength(bytes.data(), 4)),
                              matched < 0 ? 0 : matched)
                        << a << " " << b << " " << c << " " << d;
                }
            }
        }
    }
}

// The patterns of two bytes against the ranges of their bytes, for every pair: which the pair
// searches (pair_run.h) and the window classifiers test, by class or on the low seven bits.
TEST(ByteRanges, EveryPairOfEachTwoBytePatternAsTheAutomatonMatchesIt)
{
    for (unsigned first = 0; first < 256; ++first) {
        const auto a = static_cast<unsigned char>(first);
        for (unsigned second = 0; second < 256; ++second) {
            const auto b = static_cast<unsigned char>(second);
            const std::string where = byteName(first) + " then " + byteName(second);
            const bool gb = isIn(ByteClass::GbLead, a) &&
                            (isIn(ByteClass::Printable, b) || isIn(ByteClass::GbHigh, b));
            ASSERT_EQ(matchesPair(yycGbChar, first, second), gb) << where;
            const bool hz = isIn(ByteClass::PairFirst, a) && isIn(ByteClass::Printable, b);
            ASSERT_EQ(matchesPair(yycHzPair, first, second), hz) << where;
            ASSERT_EQ(hz, inRange(kPairFirst, a) && inRange(kPrint, b)) << where;
            // A GB character is an HZ pair with bit 7 set on its first byte, either on its second.
            const bool low7Pair = inRange(kPairFirst, a & kLow7) && inRange(kPrint, b & kLow7);
            ASSERT_EQ(gb, (a & kBit7) != 0 && low7Pair) << where;
            ASSERT_EQ(matchesPair(yycFwDigit, first, second),
                      a == kFullWidthLead && inRange(kFullWidthDigit, b))
                << where;
            ASSERT_EQ(matchesPair(yycFwPeriod, first, second),
                      a == kFullWidthLead && b == kFullWidthPeriod)
                << where;
        }
    }
}

// NUMBER's period: a digit, a byte, a digit are one number only when the byte is the period or
// a digit.
TEST(ByteRanges, NumbersTakeThePeriodAndNoOtherByte)
{
    for (unsigned v = 0; v < 256; ++v) {
        const auto b = static_cast<unsigned char>(v);
        const bool whole = longestMatch(yycNumber, {'1', b, '2'}) == 3;
        EXPECT_EQ(whole, b == kPeriod || inRange(kDigit, b)) << byteName(v);
    }
}

} // namespace
} // namespace tesselin::byte_ranges
