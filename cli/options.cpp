#include "cli/options.h"

#include <string_view>
#include <vector>

namespace tesselin::cli {

namespace {

constexpr int kMaxWidth = 25600;

bool parseWidth(std::string_view text, RunSettings& settings, std::string& error)
{
    long value = 0;
    bool ok = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    if (!ok || value > kMaxWidth) {
        error = "invalid width '" + std::string(text) + "': give a whole number from 0 to 25600";
        return false;
    }
    settings.userWidth = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error)
{
    std::vector<std::string_view> operands;
    bool optionsEnded = false;
    bool formatOnly = false; // an option only Format takes was given
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name, std::string_view& out) {
            if (i + 1 >= argc) {
                error = "option '" + std::string(name) + "' needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.action = Options::Action::Help;
            return true;
        } else if (arg == "--version") {
            options.action = Options::Action::Version;
            return true;
        } else if (arg == "-w" || arg == "--width") {
            std::string_view w;
            if (!value(arg, w) || !parseWidth(w, options.settings, error)) return false;
            formatOnly = true;
        } else if (arg.starts_with("--width=") || (arg.starts_with("-w") && arg.size() > 2)) {
            const auto w = arg.substr(arg[1] == 'w' ? 2 : 8);
            if (!parseWidth(w, options.settings, error)) return false;
            formatOnly = true;
        } else if (arg == "--fixed" || arg == "--variable") {
            options.settings.fixedMode = arg == "--fixed" ? 1 : 0;
            formatOnly = true;
        } else if (arg == "--gb" || arg == "--hz") {
            options.settings.gbOutput = arg == "--gb" ? 1 : 0;
            formatOnly = true;
        } else if (arg == "--lf") {
            options.lineEnd = LineEnd::Lf;
        } else if (arg == "--rejected") {
            std::string_view path;
            if (!value(arg, path)) return false;
            options.rejectedPath = path;
        } else if (arg.starts_with("--rejected=")) {
            options.rejectedPath = arg.substr(11);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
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
    return true;
}

} // namespace tesselin::cli
