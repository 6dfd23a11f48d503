/*
 * Defines the option rows as a compile-time array, and the headings of the sections they are
 * listed under. optionTable() gives out a view of the rows: the parser builds its getopt_long
 * tables from it and maps each result back to a row, and the documentation generators walk the
 * same rows in order. A changed name, value or command set therefore changes what the parser
 * accepts as well as what is documented.
 */
#include "cli/option_table.h"

#include <array>

namespace tesselin::cli {

namespace {

// The array's size follows from its rows. An empty valueName tells the parser that no value is
// taken, while the kind only steers completion, so the two must agree. A row without a letter gets
// 256 plus its index as its getopt_long value: Fixed, at index 1, gets 257. Letters must be
// unique, since the lookup stops at the first match. A new id also needs a case in parseOptions(),
// or the option is accepted without effect. Limits in the help, such as 25600 and 16, are typed by
// hand and must follow kMaxUserWidth and kMaxJobs.
constexpr std::array kOptions{
    OptionDef{OptionId::Width, 'w', "width", "N", ValueKind::Number, Commands::Format,
               Section::Format,
               "line width, 0 to 25600 (default 80): of every line in the fixed model; of each "
               "paragraph's first line in the variable model, whose later lines take the length "
               "of that first line"},
    OptionDef{OptionId::Fixed, '\0', "fixed", "", ValueKind::None, Commands::Format,
               Section::Format, "a blank line or an indented line starts a paragraph (default)"},
    OptionDef{OptionId::Variable, '\0', "variable", "", ValueKind::None, Commands::Format,
               Section::Format,
               "blank lines separate paragraphs; a paragraph's first line sets its width, its "
               "second line the indent"},
    OptionDef{OptionId::Gb, '\0', "gb", "", ValueKind::None, Commands::Format, Section::Format,
               "write GB, 8-bit (default)"},
    OptionDef{OptionId::Hz, '\0', "hz", "", ValueKind::None, Commands::Format, Section::Format,
               "write HZ, 7-bit"},
    OptionDef{OptionId::Output, 'o', "output", "FILE", ValueKind::File, Commands::Both,
               Section::Files, "write the result to FILE (- for standard output)"},
    OptionDef{OptionId::InPlace, 'i', "in-place", "", ValueKind::None, Commands::Both,
               Section::Files,
               "every operand is a FILE, replaced by its result as safely as one run with the "
               "same INPUT and OUTPUT"},
    OptionDef{OptionId::OutputDir, '\0', "output-dir", "DIR", ValueKind::Directory, Commands::Both,
               Section::Files,
               "every operand is a FILE, whose result is written to DIR under the FILE's name"},
    OptionDef{OptionId::Suffix, '\0', "suffix", "SUFFIX", ValueKind::Text, Commands::Both,
               Section::Files,
               "with --output-dir, the results' names end in SUFFIX instead of the FILE's own "
               "extension"},
    OptionDef{OptionId::FromCode, 'f', "from-code", "CHARSET", ValueKind::Charset, Commands::Both,
               Section::Charsets,
               "read the input in CHARSET (UTF-8, GBK, GB18030, any name iconv knows); format "
               "with GB output keeps every character, while HZ output and convert hold only "
               "GB2312, and a character with no GB2312 form stops them (default: UTF-8 or UTF-16 "
               "when the input starts with its byte-order mark, or when the bytes from 0x80 in "
               "its first 64 KiB are all UTF-8; else GB2312, the bytes as they are; -f GB2312 "
               "reads any input as GB2312)"},
    OptionDef{OptionId::ToCode, 't', "to-code", "CHARSET", ValueKind::Charset, Commands::Both,
               Section::Charsets,
               "write GB text in CHARSET, a character it lacks as U+FFFD or '?' (default: format "
               "writes the set the input was read in; convert writes UTF-8 when the input was "
               "read as UTF-8, else GB2312); HZ text is the same in every ASCII-based set"},
    OptionDef{OptionId::DropUnmappable, 'c', "", "", ValueKind::None, Commands::Both,
               Section::Charsets,
               "with -f, leave out the byte sequences that are no character of CHARSET and, for "
               "HZ output and convert, the characters that have no GB2312 form"},
    OptionDef{OptionId::Jobs, 'j', "jobs", "N", ValueKind::Number, Commands::Both, Section::Run,
               "use N threads, 1 to 16 (default: the CPUs this process may run on, at most 16); "
               "the output is the same byte for byte whatever N is"},
    OptionDef{OptionId::Lf, '\0', "lf", "", ValueKind::None, Commands::Both, Section::Run,
               "end output lines with LF instead of CR LF"},
    OptionDef{OptionId::Rejected, '\0', "rejected", "FILE", ValueKind::File, Commands::Both,
               Section::Run,
               "write the bytes no rule of format takes to FILE, put in place with the output, "
               "or to standard output for -; without it they are counted and left out"},
    OptionDef{OptionId::NoSync, '\0', "no-sync", "", ValueKind::None, Commands::Both, Section::Run,
               "replace an existing output without waiting for its new data to reach the disk "
               "(faster; a power loss may then leave it empty)"},
    OptionDef{OptionId::Help, 'h', "help", "", ValueKind::None, Commands::Both,
               Section::Information, "show this help and exit"},
    OptionDef{OptionId::Version, '\0', "version", "", ValueKind::None, Commands::Both,
               Section::Information, "show the version and exit"},
};

} // namespace

std::span<const OptionDef> optionTable()
{
    // The span points into a constant that lives as long as the program, so callers may keep
    // pointers to rows, as the parser's lookup does when it returns one.
    return kOptions;
}

std::string_view sectionTitle(Section section)
{
    // manOptions() puts the title into its .SS line without passing it through roff(), so a title
    // must not contain a backslash or a line break. A new section needs a case here and an entry
    // in kSections, which sets the order of the man page.
    switch (section) {
    case Section::Format:
        return "Options of format";
    case Section::Files:
        return "Many files and the output";
    case Section::Charsets:
        return "Character sets";
    case Section::Run:
        return "The run";
    case Section::Information:
        return "Information";
    }
    // Reached only by a value outside the listed sections, which gets an empty heading.
    return "";
}

} // namespace tesselin::cli
