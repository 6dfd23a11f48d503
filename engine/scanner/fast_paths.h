#pragma once
// Fast paths: stretches of input taken at once, beside the automaton, for the common shapes of
// text, where the bytes checked prove that the automaton's tokens and the rules' actions would
// write exactly the same bytes and leave the same state. Each stops before the first byte it
// cannot prove (and before the end of the buffered bytes wherever a token could go on after
// the next read); the automaton goes on from there, in the condition the fast path hands back.
// RunTuning::fastPaths false leaves every token to the automaton, the reference they are tested
// against.

#include "engine/run_context.h"
#include "engine/scanner/start_condition.h"

namespace tesselin::fast_paths {

// What a fast path took: the first byte it left, the LF bytes it passed, whether the last byte
// it took ended a line, and the condition to go on in.
struct Taken {
    const unsigned char* end;
    long lineFeeds = 0;
    bool endsLine = false;
    StartCondition condition;
};

// GB_INPUT at a line start: every token of rules 10-13, each written by its rule's action
// (gb_to_hz_actions.h), up to a high byte that begins no GB character or a token that could go
// on after the buffered bytes. Whole lines of GB runs, printable ASCII but "~" and blanks whose
// HZ form needs no wrap of ASCII text are proved and written by the window walk (the line with
// each GB run framed by "~{" "~}" and bit 7 cleared, a run that passes the width broken as
// putGb breaks it, and a space between the two bytes of a printable stretch of two that the
// rules cut apart, then the line end); the others token by token.
Taken gbToHzLines(RunContext& run, const unsigned char* from, const unsigned char* limit);

// HZ_ASCII and HZ_GB: ASCII text with its escapes ("~{", "~~", "~" LF, a "~" before anything
// else), and stretches of HZ pairs up to "~}", which are written with bit 7 set: by the window
// walk, and where no window reaches by rules 14-20's actions (detect_hz.h). Stops at the first
// byte in GB mode that begins no HZ pair and no "~}" (a GB character or an error).
Taken hzText(RunContext& run, const unsigned char* from, const unsigned char* limit,
             StartCondition condition);

// FORMAT: the tokens of all nine rules (words and numbers, punctuation, blank lines, leading
// and other whitespace, line ends, GB text and full-width numbers), each written as its rule's
// action writes it, wraps and line breaks included; stops at the bytes no rule takes and at a
// token that could go on after the buffered bytes.
Taken formatTokens(RunContext& run, const unsigned char* from, const unsigned char* limit,
                   bool atLineStart);

} // namespace tesselin::fast_paths
