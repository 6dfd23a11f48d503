#pragma once
// The output writer: columns, line wrapping at the width, indentation after every line break,
// the separating space between ASCII words, GB text split between characters, and for HZ the
// "~{" ... "~}" stretches and doubled tildes. Its state is the run's WriterState.
//
// Texts are byte strings without NUL: the scanner's rules hand over a NUL token as an empty text.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/output_buffer.h"
#include "engine/whitespace_width.h"

namespace tesselin {

// Encoding flags: GB is 8-bit output, HZ the 7-bit form with escapes.
constexpr int kHz = 0;
constexpr int kGb = 1;

// Where putGb may break a line within GB text: between any two characters, or nowhere (the
// text goes whole onto this line or, when it does not fit and the line holds anything, the next).
enum class Break { BetweenCharacters, Never };

// The output and paragraph state of one run, with the values every run starts from.
struct WriterState {
    std::int64_t indent = 0;          // spaces written after every line break
    std::int64_t lineOfParagraph = 1; // input line within the paragraph, the first being 1
    std::int64_t width = 80;          // line width limit in columns; Format starts at the user's
    std::int64_t firstLineLength = 0; // what the variable model measured of the first line
    std::int64_t column = 0;          // output column as the decoded text shows it
    std::int64_t blankLines = 0;      // line ends in the last run of blank lines
    std::int64_t wordPending = 0;     // last output was ASCII text not ending in whitespace
    std::int64_t hzShift = 0;         // -1 inside a "~{" stretch, anything else outside
    std::int64_t atSpace = 0; // last output was a break, a space or text ending in whitespace
};

// Text operations.
std::int64_t countChar(std::string_view text, char byte);
std::array<char, 2> fullWidthOf(unsigned char c); // GB2312 full-width form of 0x21-0x7E

// Writes GB text in the target form: bit 7 cleared for GB to HZ, set for HZ to GB.
void writeGbText(OutputBuffer& out, std::string_view text, int source, int target);

class Writer {
public:
    Writer(WriterState& state, OutputBuffer& out) : s_(state), out_(out) {}

    // "~{" unless a stretch is open; "~}" if one is. Inline: called for every word and GB run.
    void shiftIn()
    {
        if (s_.hzShift != -1) out_.putRaw("~{");
        s_.hzShift = -1;
    }
    void shiftOut()
    {
        if (s_.hzShift != -1) return;
        out_.putRaw("~}");
        s_.hzShift = 1;
    }
    void lineBreak(int encoding);
    void putSpace(int encoding);
    void putWord(std::string_view text, int encoding);
    // The rest of a word whose first part putWord wrote: what putWord of the whole word would
    // write after that part (a long word comes in pieces; its place was decided by the first).
    void putWordRest(std::string_view text, int encoding);
    // Exactly what count calls of putWord(" ", encoding) write, without a call per space.
    void putSpaces(std::int64_t count, int encoding);
    void putGb(std::string_view text, int source, int target, Break breaks);
    // putGb(text, source, target, Break::Never) of a text that comes in pieces: placeUnbroken
    // with the whole text's size, then putGbRest with each piece in order.
    void placeUnbroken(std::int64_t size, int target);
    void putGbRest(std::string_view text, int source, int target);

private:
    WriterState& s_;
    OutputBuffer& out_;
};

} // namespace tesselin
