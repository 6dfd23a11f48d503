#include "engine/parallel/piece_scan.h"

#include "engine/io/output_buffer.h"
#include "engine/rules/format.h"
#include "engine/run_context.h"
#include "engine/scanner/scanner.h"

namespace tesselin {

namespace {

// The writer's state right after a cut, as the line breaks before it leave it: column 0, no
// stretch open, atSpace set by the last break, nothing pending. The HZ decoder uses none of it.
void enterCut(WriterState& s, const RunSettings& settings, const ScanStart& start)
{
    if (start.condition == StartCondition::HZ_ASCII || start.condition == StartCondition::HZ_GB)
        return;
    s.column = 0;
    s.atSpace = 1;
    s.wordPending = 0;
    s.hzShift = 1; // outside; the writer only ever tests it against -1
    if (start.condition != StartCondition::FORMAT) return;
    // The blank-line rule's own fields, as its action leaves them.
    s.blankLines = start.blankLines;
    s.indent = 0;
    s.lineOfParagraph = 1;
    s.width = settings.userWidth;
    s.firstLineLength = 0;
}

} // namespace

namespace {

// The source of a scan that ends it at the first failed write of its output: a full disk or a
// closed pipe must not have the rest of the input read for nothing.
class UntilOutputFails final : public ByteSource {
public:
    UntilOutputFails(ByteSource& source, const OutputBuffer& out) : source_(source), out_(out) {}
    long read(char* buf, std::size_t cap) override
    {
        return out_.failed() ? -1 : source_.read(buf, cap);
    }
    bool rewind() override { return !out_.failed() && source_.rewind(); }
    // Bytes held while a token's rule is decided are read again by offset: no more input.
    PositionalSource* positional() override { return source_.positional(); }

private:
    ByteSource& source_;
    const OutputBuffer& out_;
};

// The scan over what the scanner reads from (a source, or text in memory).
template <typename Input>
bool scanOver(const RunSettings& settings, Input input, OutputBuffer& out, const ScanSinks& sinks,
              const RunTuning& tuning, const ScanStart& start, StartCondition* endCondition)
{
    Scanner scanner(input, tuning.tokenPiece);
    RunContext run(settings, out, scanner, sinks.rejected, sinks.diagnostics,
                   sinks.numberedDiagnostics);
    run.fastPaths = tuning.fastPaths;
    if (!start.atRunStart) {
        enterCut(run.state, settings, start);
        scanner.startAtLine(start.firstLine);
    } else if (start.condition == StartCondition::FORMAT) {
        format::beginRun(run);
    }
    scanner.beginCondition(start.condition);
    const bool scanned = scanner.scan(run);
    const bool written = out.flush();
    if (endCondition != nullptr) *endCondition = scanner.condition();
    return scanned && written;
}

} // namespace

bool scanFrom(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
              LineEnd lineEnd, const RunTuning& tuning, const ScanStart& start,
              StartCondition* endCondition)
{
    OutputBuffer out(sinks.output, lineEnd);
    if (!out.ready()) return false; // no memory for the output's buffer
    UntilOutputFails guarded(source, out);
    TextInput input(guarded);
    return scanOver<TextInput&>(settings, input, out, sinks, tuning, start, endCondition);
}

bool scanFrom(const RunSettings& settings, TextInMemory text, const ScanSinks& sinks,
              LineEnd lineEnd, const RunTuning& tuning, const ScanStart& start,
              StartCondition* endCondition)
{
    OutputBuffer out(sinks.output, lineEnd);
    if (!out.ready()) return false;
    return scanOver(settings, text, out, sinks, tuning, start, endCondition);
}

} // namespace tesselin
