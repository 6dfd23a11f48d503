// The paragraph formatter. Each rule updates the paragraph fields of WriterState in a fixed
// order and writes through the writer with the run's output encoding. Variable model: blank
// lines separate paragraphs, the first line's measure is the width, the second line's leading
// whitespace the indent. Fixed model: a blank line or an indented line starts a paragraph.

#include "engine/rules/format.h"

#include <algorithm>
#include <cstdint>

namespace tesselin::format {

namespace {

bool variableModel(const RunContext& run)
{
    return run.settings.fixedMode == 0;
}

// Whitespace width rounded down to even, so that indentation keeps GB text aligned.
std::int64_t evenWidth(std::string_view token)
{
    const std::int64_t w = whitespaceWidth(token);
    return w - w % 2;
}

// Adds to the first line's measure in the variable model.
void measure(RunContext& run, std::int64_t length)
{
    if (run.state.lineOfParagraph == 1 && variableModel(run)) run.state.firstLineLength += length;
}

} // namespace

void beginRun(RunContext& run)
{
    // Left at the writer's 80, the first paragraph (neither after a blank line nor indented, so
    // no rule sets the width for it) would be laid out at 80 whatever the user asked.
    run.state.width = run.settings.userWidth;
}

void punctuation(RunContext& run, std::string_view token)
{
    // The full-width form of the first byte (always 0x21-0x7E); whitespace the token took is
    // dropped.
    const std::array<char, 2> f = fullWidthOf(static_cast<unsigned char>(token.front()));
    run.writer.putGb(std::string_view(f.data(), f.size()), kGb, run.settings.gbOutput,
                     Break::BetweenCharacters);
    // Counted in both models; only the variable model reads it.
    if (run.state.lineOfParagraph == 1) run.state.firstLineLength += 2;
}

void word(RunContext& run, std::string_view token)
{
    run.writer.putWord(token, run.settings.gbOutput);
    measure(run, static_cast<std::int64_t>(token.size()));
}

void wordRest(RunContext& run, std::string_view rest)
{
    run.writer.putWordRest(rest, run.settings.gbOutput);
    measure(run, static_cast<std::int64_t>(rest.size()));
}

void blankLines(RunContext& run, std::string_view token)
{
    WriterState& s = run.state;
    const std::int64_t n = countChar(token, '\n');
    s.blankLines = n;
    s.indent = 0;
    for (std::int64_t i = 0; i <= n; ++i)
        run.writer.lineBreak(run.settings.gbOutput);
    s.lineOfParagraph = 1;
    s.width = run.settings.userWidth;
    s.firstLineLength = 0;
}

void blankLinesRest(RunContext& run, std::string_view rest)
{
    // What blankLines of the whole token adds for these line ends: as many breaks more.
    const std::int64_t n = countChar(rest, '\n');
    run.state.blankLines += n;
    for (std::int64_t i = 0; i < n; ++i)
        run.writer.lineBreak(run.settings.gbOutput);
}

void leadingWhitespace(RunContext& run, std::string_view token)
{
    WriterState& s = run.state;
    const int encoding = run.settings.gbOutput;
    if (variableModel(run)) {
        if (s.lineOfParagraph == 1) {
            s.firstLineLength = evenWidth(token);
            run.writer.putSpaces(s.firstLineLength, encoding); // one putWord(" ") per column
        }
        if (s.lineOfParagraph == 2) s.indent = evenWidth(token);
        return;
    }
    if (s.blankLines == 0) run.writer.lineBreak(encoding);
    s.blankLines = 0;
    run.writer.putWord(token, encoding);
    s.width = run.settings.userWidth; // after the word, which wraps against the width before
}

bool leadingWhitespaceNeedsBytes(const RunContext& run)
{
    return !variableModel(run);
}

bool leadingWhitespaceHeld(RunContext& run, std::uint64_t columns, HeldBytes& token)
{
    // What leadingWhitespace of the same bytes does. Such a token is wider than any line, so the
    // fixed model's putWord places it by its first piece and writes the rest after it.
    WriterState& s = run.state;
    const int encoding = run.settings.gbOutput;
    if (variableModel(run)) {
        const auto w = static_cast<std::int64_t>(columns);
        if (s.lineOfParagraph == 1) {
            s.firstLineLength = w - w % 2;
            run.writer.putSpaces(s.firstLineLength, encoding);
        }
        if (s.lineOfParagraph == 2) s.indent = w - w % 2;
        return true;
    }
    if (s.blankLines == 0) run.writer.lineBreak(encoding);
    s.blankLines = 0;
    bool first = true;
    const bool read = token.forEachPiece([&](std::string_view piece) {
        if (first) {
            run.writer.putWord(piece, encoding);
        } else {
            run.writer.putWordRest(piece, encoding);
        }
        first = false;
    });
    s.width = run.settings.userWidth;
    return read;
}

void whitespace(RunContext& run)
{
    run.writer.putSpace(run.settings.gbOutput);
    measure(run, 1);
}

void fullWidthNumber(RunContext& run, std::string_view token)
{
    run.writer.putGb(token, kGb, run.settings.gbOutput, Break::Never);
    measure(run, static_cast<std::int64_t>(token.size()));
}

void gbText(RunContext& run, std::string_view token)
{
    run.writer.putGb(token, kGb, run.settings.gbOutput, Break::BetweenCharacters);
    measure(run, static_cast<std::int64_t>(token.size()));
}

bool fullWidthNumberHeld(RunContext& run, HeldBytes& token)
{
    // What fullWidthNumber of the whole token does: placed by its size, then written as it is.
    run.writer.placeUnbroken(static_cast<std::int64_t>(token.size()), run.settings.gbOutput);
    return token.forEachPiece([&run](std::string_view piece) {
        run.writer.putGbRest(piece, kGb, run.settings.gbOutput);
        measure(run, static_cast<std::int64_t>(piece.size()));
    });
}

bool gbTextHeld(RunContext& run, HeldBytes& token)
{
    // GB text may break between any two characters, so its pieces of whole characters write
    // what the whole token does.
    return token.forEachPiece([&run](std::string_view piece) { gbText(run, piece); });
}

void lineEnd(RunContext& run)
{
    WriterState& s = run.state;
    ++s.lineOfParagraph;
    if (s.lineOfParagraph == 2 && variableModel(run)) s.width = s.firstLineLength;
}

void endOfInput(RunContext& run)
{
    if (run.settings.gbOutput == kHz) run.writer.shiftOut();
}

} // namespace tesselin::format
