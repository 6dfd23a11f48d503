#include "cli/options.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include <getopt.h>

#include "cli/charset_filter.h"

namespace tesselin::cli {

namespace {

constexpr int kMaxWidth = kMaxUserWidth;

// Values of getopt_long for the options that have no short form.
enum LongOnly : int {
    kFixed = 256,
    kVariable,
    kGb,
    kHz,
    kLf,
    kRejected,
    kNoSync,
    kVersion,
};

const option kLongOptions[] = {
    {"width", required_argument, nullptr, 'w'},
    {"jobs", required_argument, nullptr, 'j'},
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"fixed", no_argument, nullptr, kFixed},
    {"variable", no_argument, nullptr, kVariable},
    {"gb", no_argument, nullptr, kGb},
    {"hz", no_argument, nullptr, kHz},
    {"lf", no_argument, nullptr, kLf},
    {"rejected", required_argument, nullptr, kRejected},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A leading ':' makes getopt_long return ':' for a missing value and stay silent: the
// messages are ours, printed once by main with the pointer to --help.
constexpr const char* kShortOptions = ":w:j:f:t:ch";

bool parseWidth(std::string_view text, RunSettings& settings, std::string& error)
{
    unsigned value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || value > kMaxWidth) {
        error = "invalid width '" + std::string(text) + "': give a whole number from 0 to 25600";
        return false;
    }
    settings.userWidth = static_cast<std::int32_t>(value);
    return true;
}

bool parseJobs(std::string_view text, int& jobs, std::string& error)
{
    unsigned value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || value < 1 || value > kMaxJobs) {
        error = "invalid number of jobs '" + std::string(text) +
                "': give a whole number from 1 to " + std::to_string(kMaxJobs);
        return false;
    }
    jobs = static_cast<int>(value);
    return true;
}

// The message for getopt_long's '?'. It sets optopt to 0 for an unknown or ambiguous long
// option, to the option's value for a long option given a value it does not take (a value
// from 256 on, or 'h' for --help: 'h' is never an unknown short option), and to the letter of
// an unknown short option, which may stand inside a group such as -xh, where optind has not
// moved past it; for a long option optind always has, so `word` is then the option's word.
std::string badOption(std::string_view word)
{
    if (optopt == 0) return "unknown or ambiguous option '" + std::string(word) + "'";
    if (optopt == 'h' || optopt >= 256) {
        return "option '" + std::string(word.substr(0, word.find('='))) + "' takes no value";
    }
    return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
}

} // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    bool formatOnly = false; // an option only Format takes was given
    opterr = 0;
    optind = 0; // 0, not 1: glibc starts afresh, so that the parser can run more than once
    for (;;) {
        const int c = ::getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'w':
            if (!parseWidth(optarg, options.settings, error)) return false;
            formatOnly = true;
            break;
        case 'j':
            if (!parseJobs(optarg, options.jobs, error)) return false;
            break;
        case kFixed:
        case kVariable:
            options.settings.fixedMode = c == kFixed ? 1 : 0;
            formatOnly = true;
            break;
        case kGb:
        case kHz:
            options.settings.gbOutput = c == kGb ? 1 : 0;
            formatOnly = true;
            break;
        case kLf:
            options.lineEnd = LineEnd::Lf;
            break;
        case 'f':
        case 't':
            if (*optarg == '\0') {
                error = std::string("option '") + (c == 'f' ? "--from-code" : "--to-code") +
                        "' needs a character set";
                return false;
            }
            (c == 'f' ? options.fromCode : options.toCode) = optarg;
            break;
        case 'c':
            options.dropUnmappable = true;
            break;
        case kRejected:
            if (*optarg == '\0') {
                error = "option '--rejected' needs a file name";
                return false;
            }
            options.rejectedPath = optarg;
            break;
        case kNoSync:
            options.syncBeforeReplace = false;
            break;
        case 'h':
            options.action = Options::Action::Help;
            return true;
        case kVersion:
            options.action = Options::Action::Version;
            return true;
        case ':':
            error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
            return false;
        default:
            error = badOption(argv[optind - 1]);
            return false;
        }
    }
    const std::vector<std::string_view> operands(argv + optind, argv + argc);
    if (operands.empty()) {
        error = "missing command: 'convert' or 'format'";
        return false;
    }
    if (operands[0] == "format") {
        options.formatFlag = kFormatCommand;
    } else if (operands[0] == "convert") {
        options.formatFlag = kConvertCommand;
        if (formatOnly) {
            error = "'convert' takes no width, model or encoding: GB becomes HZ at 80 columns";
            return false;
        }
    } else {
        error = "unknown command '" + std::string(operands[0]) + "'";
        return false;
    }
    if (operands.size() != 3) {
        error = operands.size() < 3 ? "missing INPUT or OUTPUT" : "too many operands";
        return false;
    }
    options.input = operands[1];
    options.output = operands[2];
    if (options.dropUnmappable && options.fromCode.empty()) {
        error = "-c leaves out characters of the input's character set: give it with -f";
        return false;
    }
    error = checkCharsets({options.fromCode, options.toCode, false, 1});
    return error.empty();
}

} // namespace tesselin::cli
