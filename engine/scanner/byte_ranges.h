#pragma once
// The byte ranges of the patterns in patterns.re, the one table every other site takes them from:
// the byte classes and their searches, the window classifiers of each instruction set, the fast
// paths, the long tokens, the cut points and the command line's hints. Each entry names the
// pattern it comes from; byte_ranges_test checks every entry, for every byte value, against the
// automaton re2c builds from patterns.re itself, so a change there that is not made here fails.
//
// Data only (no function with code): the window walks are compiled once per instruction set, and
// an inline function shared by them could be the copy built for the wider set.

namespace tesselin::byte_ranges {

// The bytes first to last, both included.
struct ByteRange {
    unsigned char first;
    unsigned char last;
};

// WS: TAB, FF, CR and space; not LF, not VT.
inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kLineFeed = 0x0A; // LF
inline constexpr unsigned char kVerticalTab = 0x0B;
inline constexpr unsigned char kFormFeed = 0x0C;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kSpace = 0x20;
// TAB to CR: WS, LF and VT. The writer counts VT as whitespace too (the blanks).
inline constexpr ByteRange kControlBlanks{0x09, 0x0D};

// PRINT: the bytes of an ASCII word of three or more; GB_TRAIL's ASCII part; HZ_PAIR's second.
inline constexpr ByteRange kPrint{0x21, 0x7E};
// The last byte of PRINT: "~" begins HZ's escapes, and HZ output doubles it.
inline constexpr unsigned char kTilde = 0x7E;
// PRINT without "~": the printable bytes HZ output keeps as they are.
inline constexpr ByteRange kPlain{0x21, 0x7D};
// ALNUM: DIGIT, the capitals, the small letters. Setting bit 5 maps the capitals onto the small
// letters and moves no other byte into them (checked below).
inline constexpr ByteRange kDigit{0x30, 0x39};
inline constexpr ByteRange kCapital{0x41, 0x5A};
inline constexpr ByteRange kSmall{0x61, 0x7A};
inline constexpr unsigned char kCaseBit = 0x20;

// STOP_PUNCT: [!,.:;?], each taking the whitespace after it.
inline constexpr unsigned char kStopPunctuation[] = {0x21, 0x2C, 0x2E, 0x3A, 0x3B, 0x3F};
// OTHER_PUNCT, one byte each.
inline constexpr ByteRange kOtherPunctuation[] = {
    {0x22, 0x2B}, {0x2D, 0x2D}, {0x2F, 0x2F}, {0x3C, 0x3E},
    {0x5B, 0x5B}, {0x5D, 0x60}, {0x7B, 0x7D},
};
// The period of NUMBER.
inline constexpr unsigned char kPeriod = 0x2E;

// GB_LEAD, and GB_TRAIL's bytes with bit 7 set (its others are PRINT).
inline constexpr ByteRange kGbLead{0xA1, 0xF7};
inline constexpr ByteRange kGbTrailHigh{0xA1, 0xFE};
// FW_LEAD, the second bytes of FW_DIGIT (０ to ９) and of FW_PERIOD (．).
inline constexpr unsigned char kFullWidthLead = 0xA3;
inline constexpr ByteRange kFullWidthDigit{0xB0, 0xB9};
inline constexpr unsigned char kFullWidthPeriod = 0xAE;

// HZ_PAIR's first byte (its second is PRINT).
inline constexpr ByteRange kPairFirst{0x21, 0x77};
// HZ_PAIR and GB_CHAR have the same ranges on the low seven bits, and differ in bit 7 only
// (clear on both bytes of an HZ pair, set on the first byte of a GB character, either on its
// second): the pair searches test both at once (checked below).
inline constexpr unsigned char kBit7 = 0x80;
inline constexpr unsigned char kLow7 = 0x7F;

// WIDE_LEAD and WIDE_TRAIL (GbCharacters::Gb18030): a character of two bytes is a lead and a
// trail, one of four a lead, a DIGIT, a lead, a DIGIT (WIDE_REST).
inline constexpr ByteRange kWideLead{0x81, 0xFE};
inline constexpr ByteRange kWideTrail[] = {{0x40, 0x7E}, {0x80, 0xFE}};

// Between ASCII and GB_LEAD: a lead byte of GBK or GB18030, or UTF-8's later bytes, in no GB_CHAR.
inline constexpr ByteRange kWiderLead{0x81, 0xA0};

static_assert(kPlain.first == kPrint.first && kPlain.last + 1 == kTilde && kTilde == kPrint.last);
static_assert((kCapital.first | kCaseBit) == kSmall.first &&
                  (kCapital.last | kCaseBit) == kSmall.last &&
                  (kDigit.last | kCaseBit) < kSmall.first,
              "bit 5 maps the capitals onto the small letters alone");
static_assert((kGbLead.first & kLow7) == kPairFirst.first &&
                  (kGbLead.last & kLow7) == kPairFirst.last &&
                  (kGbTrailHigh.first & kLow7) == kPrint.first &&
                  (kGbTrailHigh.last & kLow7) == kPrint.last,
              "a GB character is an HZ pair with bit 7 set on its first byte");
static_assert(kWiderLead.first == kBit7 + 1 && kWiderLead.last + 1 == kGbLead.first);
static_assert(kControlBlanks.first == kTab && kControlBlanks.last == kCarriageReturn);

} // namespace tesselin::byte_ranges
