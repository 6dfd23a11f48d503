#pragma once
// The character set an input given without one is read in: UTF-8 or UTF-16 when its start says
// so, else GB2312 bytes as they are.

#include <cstddef>
#include <string_view>

namespace tesselin::charsets {

enum class RecognisedSet { Gb2312, Utf8, Utf16 };

// The bytes of the input's start that decide.
constexpr std::size_t kRecognitionBytes = std::size_t{64} << 10;

// The set of an input whose first bytes are `start`: at most kRecognitionBytes of them, all of
// the input when `wholeInput`. UTF-16 when it starts with a UTF-16 BOM; UTF-8 when it starts with
// a UTF-8 BOM, or when its text (the bytes before the first 0x1A, which ends the input) holds a
// byte from 0x80 and every such byte is in a UTF-8 character; a character cut by the end of
// `start` counts when more of the input follows (not `wholeInput`, no 0x1A in `start`).
RecognisedSet recogniseSet(std::string_view start, bool wholeInput);

// The name of the set as the converters know it ("UTF-8", "UTF-16"); empty for GB2312.
std::string_view recognisedName(RecognisedSet set);

} // namespace tesselin::charsets
