// GB<->HZ runs on any bytes. Beyond not crashing: the run is done, every LF is stored as CR LF,
// the settings of the dialog play no part, and the detection decides as the first GB character
// or complete HZ stretch says: GB input gives HZ output that closes every stretch before a line
// end and at the end; HZ input is decoded byte for byte as an independent decoder of the rules
// does it, messages included; input with neither gives an empty output and the detection's
// message. Every result is the same when the input comes in reads of other sizes, and when
// the automaton alone takes every token (the fast paths off).

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/conversion.h"
#include "fuzz_checks.h"

using namespace tesselin;
using namespace tesselin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzSettings f =
        takeSettings(std::string_view(reinterpret_cast<const char*>(data), size));

    const MemoryRun run = convertBytes(f.settings, f.text, Command::Convert);
    requireSameInReads(f, f.settings, Command::Convert, run);
    requireSameWithoutFastPaths(f, f.settings, Command::Convert, run);
    requireSameThroughFiles(f.settings, f.text, Command::Convert, run, static_cast<unsigned>(size));
    require(run.result == kRunDone, "the run is not done", run.output);
    require(everyLfAfterCr(run.output), "an LF without CR", run.output);
    require(run.rejected.empty(), "GB<->HZ rejected bytes", run.rejected);

    RunSettings other;
    other.userWidth = f.settings.userWidth == 80 ? 1 : 80;
    other.outputEncoding =
        f.settings.outputEncoding == OutputEncoding::Gb ? OutputEncoding::Hz : OutputEncoding::Gb;
    other.paragraphModel = f.settings.paragraphModel == ParagraphModel::Fixed
                               ? ParagraphModel::Variable
                               : ParagraphModel::Fixed;
    const MemoryRun again = convertBytes(other, f.text, Command::Convert);
    require(again.output == run.output && again.diagnostics == run.diagnostics,
            "the dialog's settings changed a GB<->HZ run", again.output);

    switch (detectEncoding(f.text)) {
    case Detected::Gb: {
        std::string decoded;
        const char* problem = "";
        require(parseHz(run.output, decoded, problem), problem, run.output);
        // Every byte of the input is written, in order; only spaces and line breaks are added.
        const MemoryRun lf = convertBytes(f.settings, f.text, Command::Convert, LineEnd::Lf);
        require(parseHz(lf.output, decoded, problem), problem, lf.output);
        require(withoutSpacesAndLineEnds(decoded) == gbContent(f.text),
                "GB to HZ lost, changed or added bytes", lf.output);
        require(run.diagnostics.empty(), "GB input gave a diagnostic", run.diagnostics);
        break;
    }
    case Detected::Hz: {
        const Decoded expected = decodeHz(f.text);
        require(run.output == withCrLf(expected.output),
                "the HZ input is not decoded as the decoding rules say", run.output);
        require(run.diagnostics == expected.diagnostics,
                "the HZ errors are not reported as the decoding rules say", run.diagnostics);
        break;
    }
    case Detected::Neither:
        require(run.output.empty(), "no encoding found, yet output written", run.output);
        require(run.diagnostics == "No GB or HZ words are found in the file!\n",
                "no encoding found, yet not the detection's message", run.diagnostics);
        break;
    }

    requireSameInPieces(f.settings, f.text, Command::Convert, static_cast<unsigned>(size));

    if (f.lfOnly) {
        const MemoryRun lf = convertBytes(f.settings, f.text, Command::Convert, LineEnd::Lf);
        require(lf.result == kRunDone, "LF line ends: the run is not done", lf.output);
        require(withCrLf(lf.output) == run.output,
                "LF line ends differ from CR LF in more than the line ends", lf.output);
    }
    return 0;
}
