// The command line of tesselin-cli on any words: the input is cut at NUL bytes into at most 64
// arguments. Beyond not crashing: a usage error always has a message; an accepted run has
// settings in their bounds, and either one INPUT and OUTPUT or a non-empty list of FILEs that
// are not standard input, with no --rejected; and parsing the same words again gives the same
// result, as the parser starts afresh every time. (An empty word is a file name like any other:
// the run, not the parser, finds that no such file exists.)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"

using tesselin::cli::Options;

namespace {

void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "options_fuzzer: %s\n", what);
    std::abort();
}

struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

Parsed parse(std::vector<std::string> words)
{
    std::vector<char*> argv{const_cast<char*>("tesselin-cli")};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = tesselin::cli::parseOptions(static_cast<int>(argv.size() - 1), argv.data(), p.options,
                                       p.error);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() <= 64; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    const Parsed first = parse(words);
    const Parsed again = parse(words);
    require(first.ok == again.ok && first.error == again.error, "a second parse differs");
    if (!first.ok) {
        require(!first.error.empty(), "a usage error without a message");
        return 0;
    }
    const Options& o = first.options;
    if (o.action != Options::Action::Run) return 0;
    require(o.command == tesselin::Command::Format || o.command == tesselin::Command::Convert,
            "no command");
    require(o.settings.userWidth >= 0 && o.settings.userWidth <= tesselin::kMaxUserWidth,
            "width out of bounds");
    require(o.jobs >= 0 && o.jobs <= tesselin::kMaxJobs, "jobs out of bounds");
    require(!o.dropUnmappable || !o.fromCode.empty(), "-c without -f");
    if (o.many == Options::Many::None) {
        require(o.files.empty(), "FILEs of one run");
    } else {
        require(!o.files.empty(), "many files without a FILE");
        require(o.rejectedPath.empty(), "--rejected with many files");
        for (const std::string& f : o.files)
            require(f != "-", "standard input as a FILE");
        require(o.many != Options::Many::OutputDir || !o.outputDir.empty(), "an empty DIR");
    }
    require(!o.suffixGiven || o.many == Options::Many::OutputDir, "--suffix without a DIR");
    return 0;
}
