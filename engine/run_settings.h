#pragma once
// The settings of one run: its command, and how Format writes.

#include <cstdint>

namespace tesselin {

// The widest line the front ends accept.
constexpr std::int32_t kMaxUserWidth = 25600;

// What a run does with its input.
enum class Command {
    Format,  // reflow into paragraphs under the line width
    Convert, // GB<->HZ: the input's encoding, detected, decides the direction
};

// The encoding of Format's output.
enum class OutputEncoding {
    Gb, // 8-bit
    Hz, // the 7-bit form with "~{" ... "~}" stretches
};

// How Format takes a line as part of a paragraph.
enum class ParagraphModel {
    Fixed,
    Variable,
};

// The characters GB text holds in the bytes the engine reads. GB2312: a GB character is a lead
// byte 0xA1-0xF7 and a trail 0x21-0x7E or 0xA1-0xFE, two columns. GB18030: every character
// outside ASCII is a GB character, of two bytes (0x81-0xFE, then 0x40-0x7E or 0x80-0xFE) or
// four (0x81-0xFE 0x30-0x39 0x81-0xFE 0x30-0x39); each counts two columns, except one that
// combines with the character before it, which counts none and never begins a line.
enum class GbCharacters {
    Gb2312,  // the bytes as they are, GB2312's
    Gb18030, // text read in another character set and handed on as checked GB18030 bytes
};
// Only Format reads GB18030's characters; GB<->HZ reads GB2312's, the only ones HZ holds.

// Written by the front end before every run; the engine only reads them. The defaults are the
// front ends' own.
struct RunSettings {
    std::int32_t userWidth = 80; // line width of the Format command, 0 to kMaxUserWidth
    OutputEncoding outputEncoding = OutputEncoding::Gb;
    ParagraphModel paragraphModel = ParagraphModel::Fixed;
    // Set by the run from its filter (RunFilter::characters) when it has one.
    GbCharacters characters = GbCharacters::Gb2312;
};

// How each LF the engine writes is stored.
enum class LineEnd { CrLf, Lf };

} // namespace tesselin
