#include "engine/parallel/cut_points.h"

#include <cstring>

#include "engine/scanner/byte_classes.h"

namespace tesselin {

namespace {

// The scanner's WS: TAB, FF, CR and space; LF and VT are not.
bool isBlankByte(char c)
{
    return byte_classes::isIn(byte_classes::ByteClass::Whitespace, static_cast<unsigned char>(c));
}

// The offset just after the last LF before end, or 0 (the start of bytes, a line start).
std::size_t lineStartBefore(std::string_view bytes, std::size_t end)
{
    const void* lf = end == 0 ? nullptr : ::memrchr(bytes.data(), '\n', end);
    return lf == nullptr
               ? 0
               : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
}

// True when bytes [start, end) hold only WS.
bool onlyBlank(std::string_view bytes, std::size_t start, std::size_t end)
{
    for (std::size_t i = start; i < end; ++i) {
        if (!isBlankByte(bytes[i])) return false;
    }
    return true;
}

std::size_t lastCutAfterBlankLines(std::string_view bytes)
{
    // Line by line from the end: a line with a byte other than WS whose previous line is blank.
    std::size_t end = bytes.size();
    while (end > 0) {
        // The last byte before end that is neither WS nor LF, and the start of its line.
        std::size_t i = end;
        while (i > 0 && (isBlankByte(bytes[i - 1]) || bytes[i - 1] == '\n'))
            --i;
        if (i == 0) return 0;
        const std::size_t lineStart = lineStartBefore(bytes, i - 1);
        if (lineStart == 0) return 0; // the first line of bytes: no line before it here
        // The line before it ends with the LF at lineStart - 1.
        const std::size_t previousStart = lineStartBefore(bytes, lineStart - 1);
        if (onlyBlank(bytes, previousStart, lineStart - 1)) return lineStart;
        end = lineStart;
    }
    return 0;
}

} // namespace

std::size_t lastCut(std::string_view bytes, CutRule rule)
{
    if (rule == CutRule::AfterLineFeed) return lineStartBefore(bytes, bytes.size());
    return lastCutAfterBlankLines(bytes);
}

std::int32_t blankLinesBefore(std::string_view bytes, std::size_t cut)
{
    std::int32_t lines = 0;
    blankLinesStart(bytes, cut, &lines);
    return lines;
}

std::size_t blankLinesStart(std::string_view bytes, std::size_t cut, std::int32_t* lines)
{
    std::size_t end = cut; // just after the LF of the line looked at
    while (end > 0) {
        const std::size_t start = lineStartBefore(bytes, end - 1);
        if (!onlyBlank(bytes, start, end - 1)) break;
        if (lines != nullptr) ++*lines;
        end = start;
    }
    return end;
}

} // namespace tesselin
