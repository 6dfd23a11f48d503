#pragma once
// The command line of tesselin-cli, parsed by the table of options (cli/option_table.h).

#include <string>
#include <vector>

#include "engine/conversion.h"

namespace tesselin::cli {

struct Options {
    enum class Action { Run, Help, Version } action = Action::Run;
    Command command = Command::Format;
    RunSettings settings; // the dialog's initial values: width 80, GB, fixed model
    LineEnd lineEnd = LineEnd::CrLf;
    int jobs = 0;                  // threads; 0: every online CPU, at most 16
    std::string rejectedPath;      // empty: counted and left out; "-": standard output
    bool syncBeforeReplace = true; // --no-sync clears it
    std::string fromCode; // -f: the input's character set; empty: GB2312, the bytes as they are
    std::string toCode;   // -t: the character set of GB text written; empty: GB2312
    bool dropUnmappable = false; // -c: characters with no GB2312 form are left out

    // One run: INPUT and OUTPUT, "-" for standard input and output.
    std::string input = "-";
    std::string output = "-";

    // Many files: each FILE is its own run.
    enum class Many { None, InPlace, OutputDir } many = Many::None;
    std::string outputDir;
    std::string suffix; // replaces each FILE's extension when suffixGiven
    bool suffixGiven = false;
    std::vector<std::string> files;
};

// Parses argv; false with a message in `error` for a usage error.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

} // namespace tesselin::cli
