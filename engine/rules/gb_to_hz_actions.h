#pragma once
// The actions of rules 10-13, GB input written as HZ, over a writer of HZ output: written once
// for the automaton's rule actions (gb_to_hz.cpp, a writer for each token) and the GB -> HZ fast
// path (one writer for a walk over many tokens). Texts are [from, to) of the input.

#include "engine/writer/writer.h"

namespace tesselin::gb_to_hz {

template <Span span> using HzWriter = Writer<HzOutput, span>;

// 10: GB_CHAR+, broken between characters where the line is full.
template <Span span>
void writeGbRun(HzWriter<span>& w, const unsigned char* from, const unsigned char* to)
{
    w.template putGb<Break::BetweenCharacters>(from, to);
}

// 11: an ASCII word, ALNUM+ or PRINT{3,}; a caller that knows its bytes printable says so.
template <Text shape = Text::Any, Span span>
void writeWord(HzWriter<span>& w, const unsigned char* from, const unsigned char* to)
{
    w.template putWord<shape>(from, to);
}

// 11: the rest of a word too long for one token, placed by its first part.
template <Span span>
void writeWordRest(HzWriter<span>& w, const unsigned char* from, const unsigned char* to)
{
    w.putWordRest(from, to);
}

// 12: any byte but LF, a word of its own; a NUL writes nothing; a run of spaces (many tokens of
// this rule at once) as putWord(" ") of each.
template <Span span>
void writeSingleByte(HzWriter<span>& w, const unsigned char* from, const unsigned char* to)
{
    if (to - from > 1) {
        w.putSpaces(to - from);
    } else if (*from != '\0') {
        w.putWord(from, to);
    }
}

// 13: LF, the line break (which closes an open stretch).
template <Span span> void writeLineFeed(HzWriter<span>& w)
{
    w.lineBreak();
}

// The end of the input closes an open stretch.
template <Span span> void writeEndOfInput(HzWriter<span>& w)
{
    w.shiftOut();
}

} // namespace tesselin::gb_to_hz
