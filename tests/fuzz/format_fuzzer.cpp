// Format runs on any bytes, at any width, in both paragraph models. Beyond not crashing:
// the run is done, every LF is stored as CR LF, the HZ output closes every stretch before a
// line end and at the end, and the HZ output decodes to exactly the GB output of the same
// settings (both encodings lay out the same columns), with the same rejected bytes; and the
// output keeps every word, number and GB character of the input and no other text. With the
// fast paths off (the automaton alone) and in reads of other sizes the results are the same.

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

    RunSettings gbSettings = f.settings;
    gbSettings.outputEncoding = OutputEncoding::Gb;
    RunSettings hzSettings = f.settings;
    hzSettings.outputEncoding = OutputEncoding::Hz;
    const MemoryRun gb = convertBytes(gbSettings, f.text, Command::Format);
    const MemoryRun hz = convertBytes(hzSettings, f.text, Command::Format);

    requireSameInReads(f, gbSettings, Command::Format, gb);
    requireSameInReads(f, hzSettings, Command::Format, hz);
    requireSameInPieces(gbSettings, f.text, Command::Format, static_cast<unsigned>(size));
    requireSameThroughFiles(hzSettings, f.text, Command::Format, hz, static_cast<unsigned>(size));
    requireSameInPieces(hzSettings, f.text, Command::Format, static_cast<unsigned>(size) / 2);
    requireSameWithoutFastPaths(f, gbSettings, Command::Format, gb);
    requireSameWithoutFastPaths(f, hzSettings, Command::Format, hz);
    require(gb.result == kRunDone, "GB output: the run is not done", gb.output);
    require(hz.result == kRunDone, "HZ output: the run is not done", hz.output);
    require(everyLfAfterCr(gb.output), "GB output: an LF without CR", gb.output);
    require(everyLfAfterCr(hz.output), "HZ output: an LF without CR", hz.output);

    std::string decoded;
    const char* problem = "";
    require(parseHz(hz.output, decoded, problem), problem, hz.output);
    require(decoded == withHighTrailBytes(gb.output),
            "the HZ output does not decode to the GB output", hz.output);
    require(gb.rejected == hz.rejected, "the encodings reject different bytes", hz.rejected);
    // Layout aside, the GB output holds exactly what the formatter's tokens keep.
    const FormatContent content = formatContent(f.text);
    require(withoutLayout(gb.output) == content.kept, "Format lost, changed or added text",
            gb.output);
    require(gb.rejected == content.rejected, "Format rejected other bytes", gb.rejected);
    require(gb.diagnostics.empty() && hz.diagnostics.empty(), "Format wrote a diagnostic",
            gb.diagnostics + hz.diagnostics);

    if (f.lfOnly) {
        const MemoryRun& crlf = f.settings.outputEncoding == OutputEncoding::Gb ? gb : hz;
        const MemoryRun lf = convertBytes(f.settings, f.text, Command::Format, LineEnd::Lf);
        require(lf.result == kRunDone, "LF line ends: the run is not done", lf.output);
        require(withCrLf(lf.output) == crlf.output,
                "LF line ends differ from CR LF in more than the line ends", lf.output);
    }
    return 0;
}
