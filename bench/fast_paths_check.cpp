// The six jobs on the corpus with the fast paths on and off: the output, the rejected bytes and
// the diagnostics must be the same, byte for byte. Also prints the share of the input that the
// fast paths took in each job.
//
//   fast_paths_check GB_FILE HZ_FILE      exit status 1 when any job differs

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/conversion.h"
#include "engine/io/byte_sink.h"
#include "engine/io/output_buffer.h"
#include "engine/io/text_input.h"
#include "engine/rules/format.h"
#include "engine/run_context.h"
#include "engine/run_tuning.h"
#include "engine/scanner/scanner.h"

namespace {

using namespace tesselin;

struct Result {
    std::string output, rejected, diagnostics;
    long long fastBytes = 0;
    bool done = false;
};

// One run in memory, as the run driver makes it, keeping the scanner to ask for its count.
Result runOnce(RunSettings settings, const std::string& input, Command command, bool fastPaths)
{
    Result r;
    MemorySource source(input);
    StringSink output, rejected, diagnostics;
    {
        TextInput text(source);
        Scanner scanner(text, kTokenPiece);
        OutputBuffer out(output, LineEnd::CrLf);
        RunContext run(settings, out, scanner, &rejected, &diagnostics);
        run.fastPaths = fastPaths;
        if (command == Command::Format) {
            format::beginRun(run);
            scanner.beginCondition(StartCondition::FORMAT);
        } else {
            scanner.beginCondition(StartCondition::DETECT);
        }
        const bool scanned = scanner.scan(run);
        r.done = out.flush() && scanned;
        r.fastBytes = scanner.fastPathBytes();
    }
    r.output = std::move(output.bytes);
    r.rejected = std::move(rejected.bytes);
    r.diagnostics = std::move(diagnostics.bytes);
    return r;
}

std::string slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunSettings formatSettings(OutputEncoding encoding, ParagraphModel model)
{
    RunSettings s;
    s.userWidth = 72; // as bench/run.sh and GNU fmt -w 72
    s.outputEncoding = encoding;
    s.paragraphModel = model;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fast_paths_check GB_FILE HZ_FILE\n");
        return 2;
    }
    const std::string gb = slurp(argv[1]);
    const std::string hz = slurp(argv[2]);
    if (gb.empty() || hz.empty()) {
        std::fprintf(stderr, "fast_paths_check: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    struct Job {
        const char* name;
        const std::string& input;
        RunSettings settings;
        Command command;
    };
    const Job jobs[] = {
        {"GB -> HZ", gb, RunSettings{}, Command::Convert},
        {"HZ -> GB", hz, RunSettings{}, Command::Convert},
        {"Format fixed, GB", gb, formatSettings(OutputEncoding::Gb, ParagraphModel::Fixed),
         Command::Format},
        {"Format fixed, HZ", gb, formatSettings(OutputEncoding::Hz, ParagraphModel::Fixed),
         Command::Format},
        {"Format variable, GB", gb, formatSettings(OutputEncoding::Gb, ParagraphModel::Variable),
         Command::Format},
        {"Format variable, HZ", gb, formatSettings(OutputEncoding::Hz, ParagraphModel::Variable),
         Command::Format},
    };
    poisonOutputRoom(true); // a byte a fast path skips shows as 0xFF
    int status = 0;
    std::printf("| Job | fast paths on and off | share of the input the fast path takes |\n");
    std::printf("|---|---|---|\n");
    for (const Job& job : jobs) {
        const Result fast = runOnce(job.settings, job.input, job.command, true);
        const Result reference = runOnce(job.settings, job.input, job.command, false);
        const bool same = fast.done && reference.done && fast.output == reference.output &&
                          fast.rejected == reference.rejected &&
                          fast.diagnostics == reference.diagnostics;
        if (!same) status = 1;
        std::printf("| %s | %s (%zu output bytes) | %.1f%% |\n", job.name,
                    same ? "identical" : "**DIFFERENT**", fast.output.size(),
                    100.0 * static_cast<double>(fast.fastBytes) /
                        static_cast<double>(job.input.size()));
    }
    return status;
}
