#pragma once
// Rules 10-13: GB input written as HZ, wrapped at the writer's width (80 for every run).

#include <string_view>

#include "engine/run_context.h"

namespace tesselin::gb_to_hz {

void gbRun(RunContext& run, std::string_view token);        // 10: one or more GB characters
void asciiWord(RunContext& run, std::string_view token);    // 11: an ASCII word
void asciiWordRest(RunContext& run, std::string_view rest); // 11: the rest of a long one
void singleByte(RunContext& run, std::string_view token);   // 12: any byte but LF (spaces at once)
void lineFeed(RunContext& run);                             // 13: LF
void endOfInput(RunContext& run);                           // closes an open stretch

} // namespace tesselin::gb_to_hz
