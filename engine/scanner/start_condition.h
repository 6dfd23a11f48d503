#pragma once

namespace tesselin {

// The scanner's start conditions: under each only its own rules and the default rule are tried.
// Numbered as the automaton's entry states, so that the number is the state; FORMAT has a second
// entry state, 1, for line start, and two more, 2 and 3, for GB18030 characters.
enum class StartCondition {
    FORMAT = 0,   // rules 1-9: the paragraph formatter
    GB_INPUT = 4, // rules 10-13: GB input written as HZ
    HZ_ASCII = 5, // rules 14-17: HZ input in ASCII mode
    HZ_GB = 6,    // rules 18-21: HZ input inside a "~{" stretch
    DETECT = 7,   // rules 22-24: the input's encoding is still open
};

} // namespace tesselin
