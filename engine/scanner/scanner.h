#pragma once
// The token scanner: one re2c automaton over all start conditions, longest match first and the
// lower rule number on equal length, with two entry states for FORMAT (at line start or not).
// The scanner matches and counts; the rule sets in engine/rules act on each token.

#include <cstdint>

#include "engine/scanner/input_buffer.h"
#include "engine/scanner/start_condition.h"

namespace tesselin {

struct RunContext;

class Scanner {
public:
    explicit Scanner(TextInput& input) : buffer_(input) {}

    // Matches tokens and runs their rules until the input is exhausted, then runs the end-of-input
    // rule of the current start condition. False when a read or an allocation failed.
    bool scan(RunContext& run);

    void beginCondition(StartCondition condition) { condition_ = condition; }
    // Reads the input again from its first byte, at line start, with lineNumber 1.
    void restartInput();

    // 1 plus the LF bytes of all tokens so far, the current token's included.
    long lineNumber() const { return lineNumber_; }

private:
    // The automaton's entry state for the current condition and line start.
    int entryState() const;
    // Which bytes of a token may be LF: none, only the first, or any.
    enum class LineFeeds { None, FirstByte, Any };
    // Counts the token's LF bytes and notes whether it ended a line.
    void endToken(LineFeeds lineFeeds);
    // For one-byte rules whose following bytes would each be a token of the same rule with the
    // same action: the token takes them along, so that a run costs one action, not one per byte.
    // Only buffered bytes are taken; a run that goes on after a refill continues as new tokens.
    void takeRunOf(unsigned char byte); // the copies of byte after a token that is that byte
    void takeHzText();                  // every byte up to the next "~", LF or NUL
    // For rules of one two-byte character whose pattern is a run of them (GB_CHAR+, HZ_PAIR+),
    // where no other rule of the condition can match as long: the characters after it.
    void takeGbRun();
    void takeHzRun();

    InputBuffer buffer_;
    StartCondition condition_ = StartCondition::FORMAT;
    long lineNumber_ = 1;
    bool atLineStart_ = true;
};

} // namespace tesselin
