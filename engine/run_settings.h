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

// Written by the front end before every run; the engine only reads them. The defaults are the
// front ends' own.
struct RunSettings {
    std::int32_t userWidth = 80; // line width of the Format command, 0 to kMaxUserWidth
    OutputEncoding outputEncoding = OutputEncoding::Gb;
    ParagraphModel paragraphModel = ParagraphModel::Fixed;
};

// How each LF the engine writes is stored.
enum class LineEnd { CrLf, Lf };

} // namespace tesselin
