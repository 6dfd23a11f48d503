#pragma once
// The options of tesselin-cli, each written once: its names, its value, the commands it applies
// to and its help. The parser, --help, the man page's option list and the bash, zsh and fish
// completions are all made from this table.

#include <span>
#include <string_view>

namespace tesselin::cli {

enum class OptionId {
    Width,
    Fixed,
    Variable,
    Gb,
    Hz,
    Output,
    InPlace,
    OutputDir,
    Suffix,
    FromCode,
    ToCode,
    DropUnmappable,
    Jobs,
    Lf,
    Rejected,
    NoSync,
    Help,
    Version,
};

// What an option's value is, as a completion offers it.
enum class ValueKind {
    None,      // the option takes no value
    Number,    // nothing to offer
    File,      // a file name
    Directory, // a directory name
    Charset,   // a name that iconv --list shows
    Text,      // anything (a suffix)
};

// The commands an option applies to.
enum class Commands { Format, Both };

// The part of --help and of the man page an option is listed in.
enum class Section { Format, Files, Charsets, Run, Information };

struct OptionDef {
    OptionId id;
    char shortName; // '\0' when it has none
    std::string_view longName;
    std::string_view valueName; // "N", "FILE", ...; empty when it takes no value
    ValueKind kind;
    Commands commands;
    Section section;
    std::string_view help; // one paragraph, without a final period; renderers wrap it
};

std::span<const OptionDef> optionTable();

// The heading of a section in --help and in the man page.
std::string_view sectionTitle(Section section);

} // namespace tesselin::cli
