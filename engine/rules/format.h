#pragma once
// Rules 1-9: the paragraph formatter, in the variable or the fixed paragraph model.

#include <cstdint>
#include <string_view>

#include "engine/io/held_bytes.h"
#include "engine/run_context.h"

namespace tesselin::format {

// Before the first token: the user's width holds from the first line on.
void beginRun(RunContext& run);

void punctuation(RunContext& run, std::string_view token);       // 1
void word(RunContext& run, std::string_view token);              // 2 and 3: number or word
void blankLines(RunContext& run, std::string_view token);        // 4: at line start
void leadingWhitespace(RunContext& run, std::string_view token); // 5: at line start
void whitespace(RunContext& run);                                // 6
void fullWidthNumber(RunContext& run, std::string_view token);   // 7
void gbText(RunContext& run, std::string_view token);            // 8
// Rule 8 over GB18030 characters (GbCharacters::Gb18030): whole characters of two or four bytes,
// breakable between any two but before one that combines with the character before it. Under
// HZ output a character that is no GB2312 character is rejected.
void wideText(RunContext& run, std::string_view token); // 8
void lineEnd(RunContext& run);                                   // 9
// The rest of a long token that came in pieces, after the rule's action had the first.
void wordRest(RunContext& run, std::string_view rest);       // 2 and 3
void blankLinesRest(RunContext& run, std::string_view rest); // 4
// Rules 5, 7 and 8 for a token too long to keep in memory, whose rule only its end decided
// (engine/io/held_bytes.h); false when its bytes could not be read back. Leading whitespace needs
// only its columns in the variable model: its bytes are held only where this says.
bool leadingWhitespaceNeedsBytes(const RunContext& run);
bool leadingWhitespaceHeld(RunContext& run, std::uint64_t columns, HeldBytes& token); // 5
bool fullWidthNumberHeld(RunContext& run, HeldBytes& token);                          // 7
bool gbTextHeld(RunContext& run, HeldBytes& token);                                   // 8
void endOfInput(RunContext& run);

} // namespace tesselin::format
