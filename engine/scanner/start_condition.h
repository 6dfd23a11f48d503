#pragma once

namespace tesselin {

// The scanner's start conditions: under each only its own rules and the default rule are tried.
enum class StartCondition {
    FORMAT,   // rules 1-9: the paragraph formatter
    GB_INPUT, // rules 10-13: GB input written as HZ
    HZ_ASCII, // rules 14-17: HZ input in ASCII mode
    HZ_GB,    // rules 18-21: HZ input inside a "~{" stretch
    DETECT,   // rules 22-24: the input's encoding is still open
};

} // namespace tesselin
