#pragma once
// Where a run can be cut into pieces that are converted on their own: places after which the
// state of the whole run is known without running what comes before. The bytes are the input as
// it comes (before CR LF becomes LF): a cut right after an LF never falls between CR and LF, and
// a line is blank in the raw bytes exactly when it is blank in the text the scanner sees.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesselin {

enum class CutRule {
    // GB to HZ and HZ to GB: after any LF. The LF is a token of its own (or ends one), and
    // the writer after a line break is at column 0 outside a stretch.
    AfterLineFeed,
    // Format: after a whole blank-line token, that is after the last LF of a run of blank lines
    // (each zero or more of TAB, FF, CR, space, then LF) that is followed by a byte other than
    // those and LF on the next line, so that the token cannot go on past the cut.
    AfterBlankLines,
};

// The last cut in bytes, which start at a line start: its offset (the first byte of the next
// piece), or 0 when there is none.
std::size_t lastCut(std::string_view bytes, CutRule rule);

// The number of LF bytes in the blank-line token that ends at cut (a cut of AfterBlankLines in
// bytes, which start at a line start).
std::int32_t blankLinesBefore(std::string_view bytes, std::size_t cut);

// Where that token begins: the start of its first line (lines, when given, gets its LF bytes).
// 0 when it begins at the start of bytes, before which it may go on in the whole input.
std::size_t blankLinesStart(std::string_view bytes, std::size_t cut, std::int32_t* lines = nullptr);

} // namespace tesselin
