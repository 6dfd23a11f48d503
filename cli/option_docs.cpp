/*
 * Renders the rows of optionTable() as roff, as a table for bash and as whole scripts for zsh and
 * fish, each returned as a string. manOptions() walks the table once per section to group the
 * options; the other generators walk it once, in table order. Help text is escaped for its target
 * on the way: roff() for the man page, brief() and then singleQuoted() for zsh and fish. The bash
 * table carries no help text.
 */
#include "cli/option_docs.h"

#include "cli/option_table.h"

namespace tesselin::cli {

namespace {

// The order of the man page's headings. A section missing here would drop its options from the
// page without an error.
constexpr Section kSections[] = {Section::Format, Section::Files, Section::Charsets, Section::Run,
                                 Section::Information};

// roff text: a backslash doubled, a hyphen escaped so that it stays a hyphen-minus, a line
// that would start with a dot or a quote protected.
std::string roff(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A dot or quote in the first column would be read as a roff request; \& prints nothing but
    // moves it off that column. Only the start is tested, so text must not contain line breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

const char* bashKind(ValueKind kind)
{
    switch (kind) {
    case ValueKind::None:
        // Holds the kind's place in the row of an option that takes no value.
        return "-";
    case ValueKind::Number:
        return "number";
    case ValueKind::File:
        return "file";
    case ValueKind::Directory:
        return "dir";
    case ValueKind::Charset:
        return "charset";
    case ValueKind::Text:
        return "text";
    }
    return "-";
}

// The help's first clause (up to ';' or '('), for the one-line descriptions of zsh and fish.
std::string_view brief(std::string_view help)
{
    // A colon ends the clause too. With none of the three, npos keeps the whole help. The help of
    // --width gives "line width, 0 to 25600" once the space before the parenthesis is trimmed.
    const auto end = help.find_first_of(";(:");
    std::string_view b = help.substr(0, end);
    while (!b.empty() && b.back() == ' ')
        b.remove_suffix(1);
    return b;
}

// Text inside single quotes of a shell word.
std::string singleQuoted(std::string_view text)
{
    // The caller writes the outer quotes. A quote inside closes the word, adds an escaped quote
    // and opens it again: FILE's becomes FILE'\''s.
    std::string out;
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out;
}

// The commands a completion gives an option to.
const char* commandsOf(const OptionDef& option)
{
    return option.commands == Commands::Format ? "format" : "convert format";
}

} // namespace

std::string manOptions()
{
    std::string out;
    for (const Section section : kSections) {
        out += ".SS " + std::string(sectionTitle(section)) + "\n";
        for (const OptionDef& option : optionTable()) {
            if (option.section != section) continue;
            out += ".TP\n";
            std::string names;
            if (option.shortName != '\0')
                names += "\\fB\\-" + std::string(1, option.shortName) + "\\fR";
            if (!option.longName.empty()) {
                // --width comes out as "-w, --width=N", names bold and value italic. A value joins
                // the long name with "=", and follows a lone short name after a space.
                if (!names.empty()) names += ", ";
                names += "\\fB\\-\\-" + roff(option.longName) + "\\fR";
                if (!option.valueName.empty()) names += "=\\fI" + roff(option.valueName) + "\\fR";
            } else if (!option.valueName.empty()) {
                names += " \\fI" + roff(option.valueName) + "\\fR";
            }
            if (option.commands == Commands::Format) names += " (format only)";
            // The help in the table has no final period, so it is added here.
            out += names + "\n" + roff(option.help) + ".\n";
        }
    }
    return out;
}

std::string bashOptionTable()
{
    std::string out;
    for (const OptionDef& option : optionTable()) {
        std::string names;
        if (option.shortName != '\0') names += "-" + std::string(1, option.shortName);
        if (!option.longName.empty()) {
            if (!names.empty()) names += " ";
            names += "--" + std::string(option.longName);
        }
        // For --width the row is "-w --width number format", and for --lf it is "--lf - convert
        // format".
        out += "    \"" + names + " " + bashKind(option.kind) + " " + commandsOf(option) + "\"\n";
    }
    return out;
}

std::string zshCompletion()
{
    std::string out = "#compdef tesselin-cli\n"
                      "# zsh completion for tesselin-cli, made from its table of options.\n"
                      "\n"
                      "# The character sets iconv knows, without their \"//\".\n"
                      "_tesselin_cli_charsets() {\n"
                      "    local -a sets\n"
                      "    sets=(${${=${\"$(iconv --list 2>/dev/null)\"//,/ }}%//})\n"
                      "    compadd -a sets\n"
                      "}\n"
                      "\n"
                      "_tesselin_cli() {\n"
                      "    local -a options format_options\n";
    // Two arrays are filled side by side in one pass, because each must be written as one unbroken
    // zsh list.
    std::string both = "    options=(\n";
    std::string formatOnly = "    format_options=(\n";
    for (const OptionDef& option : optionTable()) {
        std::string description(brief(option.help));
        std::string escaped;
        for (const char c : description) {
            // _arguments reads brackets and colons as the syntax of its specs, so those in a
            // description need a backslash.
            if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
            escaped += c;
        }
        std::string value;
        switch (option.kind) {
        case ValueKind::None:
            break;
        case ValueKind::Number:
            // The single space after the last colon is an action that tells _arguments a value is
            // required but there is nothing to offer.
            value = ":" + std::string(option.valueName) + ": ";
            break;
        case ValueKind::File:
            value = ":" + std::string(option.valueName) + ":_files";
            break;
        case ValueKind::Directory:
            value = ":" + std::string(option.valueName) + ":_files -/";
            break;
        case ValueKind::Charset:
            value = ":" + std::string(option.valueName) + ":_tesselin_cli_charsets";
            break;
        case ValueKind::Text:
            value = ":" + std::string(option.valueName) + ": ";
            break;
        }
        const std::string text = "[" + escaped + "]" + value;
        // Each name of an option excludes the others; a long name with a value takes it after
        // "=" or as the next word.
        std::string exclusion;
        if (option.shortName != '\0' && !option.longName.empty()) {
            exclusion =
                "(-" + std::string(1, option.shortName) + " --" + std::string(option.longName) + ")";
        }
        std::string& to = option.commands == Commands::Format ? formatOnly : both;
        // With its brief help, -w gives '(-w --width)-w[line width, 0 to 25600]:N: ', and the long
        // name repeats this with --width= in place of the second -w. An option with one name, such
        // as --fixed, has no exclusion list.
        if (option.shortName != '\0')
            to += "        '" + singleQuoted(exclusion + "-" + option.shortName + text) + "'\n";
        if (!option.longName.empty()) {
            const std::string name =
                "--" + std::string(option.longName) + (option.valueName.empty() ? "" : "=");
            to += "        '" + singleQuoted(exclusion + name + text) + "'\n";
        }
    }
    // The index test written next yields 0 when no word is convert; the test then fails and the ||
    // branch adds the format options.
    out += both + "    )\n" + formatOnly + "    )\n";
    // The options of format only, unless the command is convert.
    out += "    (( ${words[(I)convert]} )) || options+=($format_options)\n"
           "    _arguments -s -S $options '1:command:(format convert)' '*:file:_files'\n"
           "}\n"
           "\n"
           "_tesselin_cli \"$@\"\n";
    return out;
}

std::string fishCompletion()
{
    // The first -f turns file names off everywhere; the last of these lines turns them on again
    // once a command has been typed.
    std::string out =
        "# fish completion for tesselin-cli, made from its table of options.\n"
        "complete -c tesselin-cli -f\n"
        "complete -c tesselin-cli -n __fish_use_subcommand -a format -d 'reflow into "
        "paragraphs'\n"
        "complete -c tesselin-cli -n __fish_use_subcommand -a convert -d 'GB to HZ or HZ to "
        "GB'\n"
        "complete -c tesselin-cli -n 'not __fish_use_subcommand' -F\n";
    for (const OptionDef& option : optionTable()) {
        std::string line = "complete -c tesselin-cli";
        // The test is for the absence of convert, so these options are also offered before a
        // command is typed.
        if (option.commands == Commands::Format)
            line += " -n 'not __fish_seen_subcommand_from convert'";
        if (option.shortName != '\0') line += " -s " + std::string(1, option.shortName);
        if (!option.longName.empty()) line += " -l " + std::string(option.longName);
        switch (option.kind) {
        case ValueKind::None:
            break;
        case ValueKind::File:
            line += " -r -F";
            break;
        case ValueKind::Directory:
            line += " -x -a '(__fish_complete_directories)'";
            break;
        case ValueKind::Charset:
            // -x means a value is required and no files are offered. Inside fish's double quotes
            // \$ stands for a plain $, so the pattern is //$ and strips the slashes at the end of
            // a name.
            line += " -x -a '(iconv --list 2>/dev/null | string split -n \",\" | string trim | "
                    "string replace -r \"//\\$\" \"\")'";
            break;
        case ValueKind::Number:
        case ValueKind::Text:
            line += " -x";
            break;
        }
        line += " -d '" + singleQuoted(brief(option.help)) + "'";
        out += line + "\n";
    }
    return out;
}

std::string filled(std::string text, std::string_view name, std::string_view value)
{
    const std::string mark = "@" + std::string(name) + "@";
    // The search starts from the front again after each replacement, so value must not contain the
    // mark itself, or the loop would not end.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), value);
    return text;
}

} // namespace tesselin::cli
