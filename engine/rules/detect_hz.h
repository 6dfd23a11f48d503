#pragma once
// Rules 14-24: detecting whether the input is GB or HZ, and decoding HZ to GB.

#include <string_view>

#include "engine/run_context.h"

namespace tesselin::detect_hz {

// DETECT
void gbFound(RunContext& run);         // 22: one or more GB characters
void hzStretchFound(RunContext& run);  // 23: "~{", one or more HZ pairs, "~}"
void noEncodingFound(RunContext& run); // end of input under DETECT

// HZ_ASCII
void openStretch(RunContext& run);                        // 14: "~{"
void escapedTilde(RunContext& run);                       // 15: "~~"
void asciiBytes(RunContext& run, std::string_view bytes); // 17: any byte (a run at once)

// HZ_GB
void hzPairs(RunContext& run, std::string_view token);      // 18: one or more HZ pairs
void gbCharacters(RunContext& run, std::string_view token); // 19: GB characters in 8-bit form
void closeStretch(RunContext& run);                         // 20: "~}"
void badByte(RunContext& run, unsigned char byte);          // 21: any other byte

} // namespace tesselin::detect_hz
