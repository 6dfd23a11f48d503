#include "cli/options.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include <getopt.h>

#include "engine/charsets/charset_filter.h"
#include "cli/option_table.h"

namespace tesselin::cli {

namespace {

// getopt_long's value of an option: its letter, or kLongOnly plus its row for one without.
constexpr int kLongOnly = 256;

int getoptValue(const OptionDef& option, std::size_t row)
{
    return option.shortName != '\0' ? option.shortName : kLongOnly + static_cast<int>(row);
}

// The tables getopt_long reads, made from the table of options.
struct GetoptTables {
    GetoptTables()
    {
        // A leading ':' makes getopt_long return ':' for a missing value and stay silent: the
        // messages are ours, printed once by main with the pointer to --help.
        shortOptions = ":";
        const auto table = optionTable();
        for (std::size_t row = 0; row < table.size(); ++row) {
            const OptionDef& option = table[row];
            const int has = option.valueName.empty() ? no_argument : required_argument;
            if (option.shortName != '\0') {
                shortOptions += option.shortName;
                if (has == required_argument) shortOptions += ':';
            }
            if (!option.longName.empty()) {
                names.emplace_back(option.longName);
            }
        }
        std::size_t name = 0;
        for (std::size_t row = 0; row < table.size(); ++row) {
            const OptionDef& option = table[row];
            if (option.longName.empty()) continue;
            const int has = option.valueName.empty() ? no_argument : required_argument;
            longOptions.push_back({names[name++].c_str(), has, nullptr, getoptValue(option, row)});
        }
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
    // The row of getopt_long's value, or nullptr for none of the table.
    static const OptionDef* find(int value)
    {
        const auto table = optionTable();
        for (std::size_t row = 0; row < table.size(); ++row) {
            if (getoptValue(table[row], row) == value) return &table[row];
        }
        return nullptr;
    }

    std::string shortOptions;
    std::vector<std::string> names;
    std::vector<option> longOptions;
};

bool parseNumber(std::string_view text, unsigned low, unsigned high, unsigned& value)
{
    const char* const end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    return !text.empty() && status == std::errc{} && stop == end && value >= low && value <= high;
}

// The message for getopt_long's '?'. It sets optopt to 0 for an unknown or ambiguous long
// option, to the option's value for a known option given a value it does not take (only a
// long option can be: a short one without a value never takes what follows), and to the letter
// of an unknown short option, which may stand inside a group such as -xh, where optind has not
// moved past it; for a long option optind always has, so `word` is then the option's word.
std::string badOption(std::string_view word)
{
    if (optopt == 0) return "unknown or ambiguous option '" + std::string(word) + "'";
    if (GetoptTables::find(optopt) != nullptr) {
        return "option '" + std::string(word.substr(0, word.find('='))) + "' takes no value";
    }
    return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
}

// The checks between options and operands, once all are read.
std::string checkOperands(Options& o, const std::vector<std::string_view>& operands,
                          bool outputOption)
{
    if (o.suffixGiven && o.many != Options::Many::OutputDir)
        return "--suffix names the results of --output-dir: give it too";
    if (o.many != Options::Many::None) {
        if (outputOption) return "-o names one output: not with --in-place or --output-dir";
        if (!o.rejectedPath.empty())
            return "--rejected takes the bytes of one run: not with --in-place or --output-dir";
        if (operands.size() < 2) return "missing FILE";
        for (std::size_t i = 1; i < operands.size(); ++i) {
            if (operands[i] == "-")
                return "standard input is no FILE of --in-place or --output-dir";
            o.files.emplace_back(operands[i]);
        }
        return "";
    }
    const std::size_t most = outputOption ? 2 : 3;
    if (operands.size() > most) {
        return outputOption ? "OUTPUT given twice, with -o and as an operand"
                            : "too many operands: give --in-place or --output-dir for many files";
    }
    if (operands.size() > 1) o.input = operands[1];
    if (operands.size() > 2) o.output = operands[2];
    return "";
}

} // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    static const GetoptTables tables;
    bool formatOnly = false; // an option only Format takes was given
    bool outputOption = false;
    opterr = 0;
    optind = 0; // 0, not 1: glibc starts afresh, so that the parser can run more than once
    for (;;) {
        const int c = ::getopt_long(argc, argv, tables.shortOptions.c_str(),
                                    tables.longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == ':') {
            error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
            return false;
        }
        const OptionDef* const option = GetoptTables::find(c);
        if (c == '?' || option == nullptr) {
            error = badOption(argv[optind - 1]);
            return false;
        }
        if (option->commands == Commands::Format) formatOnly = true;
        const std::string_view value = optarg != nullptr ? optarg : "";
        unsigned number = 0;
        switch (option->id) {
        case OptionId::Width:
            if (!parseNumber(value, 0, kMaxUserWidth, number)) {
                error = "invalid width '" + std::string(value) +
                        "': give a whole number from 0 to 25600";
                return false;
            }
            options.settings.userWidth = static_cast<std::int32_t>(number);
            break;
        case OptionId::Jobs:
            if (!parseNumber(value, 1, kMaxJobs, number)) {
                error = "invalid number of jobs '" + std::string(value) +
                        "': give a whole number from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            options.jobs = static_cast<int>(number);
            break;
        case OptionId::Fixed:
        case OptionId::Variable:
            options.settings.paragraphModel =
                option->id == OptionId::Fixed ? ParagraphModel::Fixed : ParagraphModel::Variable;
            break;
        case OptionId::Gb:
        case OptionId::Hz:
            options.settings.outputEncoding =
                option->id == OptionId::Gb ? OutputEncoding::Gb : OutputEncoding::Hz;
            break;
        case OptionId::Lf:
            options.lineEnd = LineEnd::Lf;
            break;
        case OptionId::FromCode:
        case OptionId::ToCode:
            if (value.empty()) {
                error = "option '--" + std::string(option->longName) + "' needs a character set";
                return false;
            }
            (option->id == OptionId::FromCode ? options.fromCode : options.toCode) = value;
            break;
        case OptionId::DropUnmappable:
            options.dropUnmappable = true;
            break;
        case OptionId::Output:
        case OptionId::Rejected:
        case OptionId::OutputDir:
            if (value.empty()) {
                error = "option '--" + std::string(option->longName) + "' needs a file name";
                return false;
            }
            if (option->id == OptionId::Output) {
                options.output = value;
                outputOption = true;
            } else if (option->id == OptionId::Rejected) {
                options.rejectedPath = value;
            } else {
                if (options.many == Options::Many::InPlace) {
                    error = "--in-place and --output-dir exclude each other";
                    return false;
                }
                options.many = Options::Many::OutputDir;
                options.outputDir = value;
            }
            break;
        case OptionId::InPlace:
            if (options.many == Options::Many::OutputDir) {
                error = "--in-place and --output-dir exclude each other";
                return false;
            }
            options.many = Options::Many::InPlace;
            break;
        case OptionId::Suffix:
            options.suffix = value;
            options.suffixGiven = true;
            break;
        case OptionId::NoSync:
            options.syncBeforeReplace = false;
            break;
        case OptionId::Help:
            options.action = Options::Action::Help;
            return true;
        case OptionId::Version:
            options.action = Options::Action::Version;
            return true;
        }
    }
    const std::vector<std::string_view> operands(argv + optind, argv + argc);
    if (operands.empty()) {
        error = "missing command: 'convert' or 'format'";
        return false;
    }
    if (operands[0] == "format") {
        options.command = Command::Format;
    } else if (operands[0] == "convert") {
        options.command = Command::Convert;
        if (formatOnly) {
            error = "'convert' takes no width, model or encoding: GB becomes HZ at 80 columns";
            return false;
        }
    } else {
        error = "unknown command '" + std::string(operands[0]) + "'";
        return false;
    }
    error = checkOperands(options, operands, outputOption);
    if (!error.empty()) return false;
    if (options.dropUnmappable && options.fromCode.empty()) {
        error = "-c leaves out characters of the input's character set: give it with -f";
        return false;
    }
    error = charsets::checkCharsets({options.fromCode, options.toCode, false});
    return error.empty();
}

} // namespace tesselin::cli
