/*
 * Builds the whole help text as one string: fixed usage text, then the options under their section
 * titles, then fixed closing text. The options come from the option table, so a change there shows
 * here without an edit. For each option, its names form the left column and its help is wrapped
 * into the right one. Nothing is kept between calls.
 */
#include "cli/help_text.h"

#include "cli/option_table.h"

namespace tesselin::cli {

namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kHelpColumn = 24; // where each option's help starts

// "-w, --width=N", "    --fixed", "-c": as GNU tools list an option.
std::string names(const OptionDef& option)
{
    // Two spaces here and two before the long name take the same four columns as "-w, ", so long
    // names line up with or without a short one.
    std::string shown = option.shortName != '\0' ? std::string("-") + option.shortName : "  ";
    if (!option.longName.empty()) {
        shown += option.shortName != '\0' ? ", --" : "  --";
        shown += option.longName;
        if (!option.valueName.empty()) shown += "=" + std::string(option.valueName);
    } else if (!option.valueName.empty()) {
        shown += " " + std::string(option.valueName);
    }
    return shown;
}

// Goes out as it stands, without passing through wrapped(), so its line breaks are kept by hand.
constexpr std::string_view kUsage =
    "Usage: tesselin-cli format [OPTION]... [INPUT [OUTPUT]]\n"
    "  or:  tesselin-cli convert [OPTION]... [INPUT [OUTPUT]]\n"
    "  or:  tesselin-cli COMMAND [OPTION]... --in-place FILE...\n"
    "  or:  tesselin-cli COMMAND [OPTION]... --output-dir=DIR FILE...\n"
    "Reflow Chinese text into paragraphs, or convert it between GB and HZ.\n"
    "\n"
    "  format   reflow INPUT into paragraphs under a line width; the output's last\n"
    "           line ends with a line end\n"
    "  convert  find out whether INPUT is GB or HZ (whichever comes first: a GB\n"
    "           character or a complete ~{...~} stretch) and write the other; GB\n"
    "           becomes HZ wrapped at 80 columns; when neither is found, nothing is\n"
    "           written and an existing OUTPUT is left as it was\n"
    "\n"
    "With no INPUT, or when INPUT is -, read standard input; with no OUTPUT, or\n"
    "when OUTPUT is -, write standard output. A file OUTPUT is replaced only when\n"
    "the run is complete: a failed run leaves it as it was.\n";

constexpr std::string_view kClosing =
    "\n"
    "Without -f, UTF-8 input is recognised by its first 64 KiB and read and\n"
    "written as UTF-8 (UTF-16 by its byte-order mark); any other input must be\n"
    "GB2312. The lead bytes of GBK and GB18030 (0x81-0xA0) begin no GB2312\n"
    "character: read such files with -f GB18030. Read in any set but GB2312,\n"
    "format with GB output keeps every character; HZ holds only GB2312.\n"
    "\n"
    "Examples:\n"
    "  tesselin-cli format -w 72 < essay.gb > essay.txt\n"
    "  tesselin-cli convert -t UTF-8 mail.hz | less\n"
    "  tesselin-cli format -f UTF-8 -t UTF-8 --in-place *.txt\n"
    "  tesselin-cli convert --output-dir=hz --suffix=.hz *.gb\n"
    "\n"
    "Exit status: 0 when every run took place, 1 when one did not, 2 for a usage\n"
    "error. The full manual: man tesselin-cli.\n";

} // namespace

// Fills lines greedily, breaking only at spaces; a word too long for a line stays whole. Columns
// are counted in bytes, so both texts should be ASCII.
std::string wrapped(std::string_view first, std::string_view text, std::size_t indent,
                    std::size_t width)
{
    std::string out(first);
    std::size_t column = out.size();
    // Keeps at least two spaces before the help: with indent 24, a first part of 22 characters
    // shares the line, one of 23 gets its own.
    if (column + 1 >= indent) {
        out += '\n';
        column = 0;
    }
    bool lineEmpty = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        // The 1 is the space before the word: at column 70 and width 79, a word of 8 still fits
        // and one of 9 moves down.
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += '\n';
            column = 0;
            lineEmpty = true;
        }
        if (lineEmpty) {
            // Cannot wrap below zero: column is 0 after a line break, or else under indent by the
            // check above.
            out.append(indent - column, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    out += '\n';
    return out;
}

std::string helpText()
{
    std::string help(kUsage);
    // This list sets the order of the sections, and an option whose section is not in it would not
    // be shown. Within a section, options keep the table's order.
    for (const Section section :
         {Section::Format, Section::Files, Section::Charsets, Section::Run, Section::Information}) {
        help += "\n" + std::string(sectionTitle(section)) + ":\n";
        for (const OptionDef& option : optionTable()) {
            if (option.section == section)
                help += wrapped("  " + names(option), option.help, kHelpColumn, kWidth);
        }
    }
    help += kClosing;
    return help;
}

} // namespace tesselin::cli
