#pragma once
// The engine's public entry: one conversion run from an input to an output.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/input_stage.h"
#include "engine/io/byte_sink.h"
#include "engine/output_stage.h"
#include "engine/parallel/job_count.h"
#include "engine/run_result.h"
#include "engine/run_settings.h"

namespace tesselin {

class ByteSource;
class CallerDescriptors;

// Stages a front end may put around a run's bytes (a change of character set, say). The run
// reads its input through input(raw) before the text conventions, writes its output through
// output(raw) after the line ends, and calls finish() once the last byte is written; the run
// fails when a stage's read or write fails or finish() returns false. The engine knows nothing
// of what the stages do.
class RunFilter {
public:
    virtual ~RunFilter() = default;
    virtual ByteSource& input(ByteSource& raw) = 0;
    virtual ByteSink& output(ByteSink& raw) = 0;
    virtual bool finish() = 0;
    // The stage through which the run reads the bytes input(raw) returned, when the filter
    // changes them piece by piece (known once input() returned); nullptr: the run reads them as
    // they are. The run converts the stage's pieces on its own threads.
    virtual InputStage* inputStage() { return nullptr; }
    // The stage that makes output(raw)'s change piece by piece, when it can; nullptr otherwise.
    // A parallel run then writes its pieces through the stage to `raw` itself, and what it scans
    // as one stream (a small input, the end of one without cuts) through output(raw).
    virtual const OutputStage* outputStage() const { return nullptr; }
    // The characters of the bytes input(raw) hands on, known once input() returned: GB18030
    // where the filter reads the input in another set and hands on every character.
    virtual GbCharacters characters() const { return GbCharacters::Gb2312; }
};

// What a front end gives a run besides the two files.
struct RunOptions {
    ByteSink* rejected = nullptr;    // bytes no Format rule takes; nullptr drops them
    ByteSink* diagnostics = nullptr; // HZ errors, "no GB or HZ words"; nullptr drops them
    LineEnd lineEnd = LineEnd::CrLf; // how each LF the engine writes is stored
    // Threads that convert pieces of the input side by side, with the same bytes in every
    // stream: 0 for resolveJobs(0), 1 for the sequential engine. A run starts its own threads
    // and runs with those that could be started.
    int jobs = 0;
    bool syncBeforeReplace = true; // a replacing file's data reach the disk before the rename
    // The descriptors an output path may name (/dev/stdout, /dev/fd/N): a front end gives the
    // ones it inherited; nullptr lets a path name any descriptor open at the time.
    const CallerDescriptors* callerDescriptors = nullptr;
    RunFilter* filter = nullptr; // nullptr: the bytes as they are
};

// The files of a run, in the order in which a failure names them.
enum class RunFileRole { Input, Output, Rejected };

// How a run ended: its result, and for front ends that explain failures the errno of the
// failing call (0 when the run is done or no call set errno, as when memory ran out).
struct RunReport {
    RunResult result = kRunDone;
    int error = 0;
    RunFileRole file = RunFileRole::Output; // the file a failure concerns
    Refusal refusal = Refusal::None;        // why that file was refused, beyond `error`
    bool outputWrittenDirectly = false;     // a failed run left what it wrote in the output
    unsigned long long rejectedBytes = 0;   // bytes no Format rule took
    bool rejectedDropped = false; // they were meant for the output's own file, so were dropped
    // GB<->HZ found neither a GB character nor an HZ stretch: the run is done (kRunDone), and
    // nothing was written: an existing output is exactly as it was, and no file was made.
    bool neitherEncoding = false;
};

// Runs one conversion between two files. The output is written to a temporary file beside it
// and renamed over it only when the run is complete, so a failed run leaves an existing output
// exactly as it was, and input and output may be the same file.
RunReport runConversion(const RunSettings& settings, const char* inputPath, const char* outputPath,
                        Command command, const RunOptions& options = {});

// One file of a run: a name, which the engine opens, or a descriptor that the front end holds
// open (standard input or output), read or written as it is and left open.
struct RunFile {
    const char* path = nullptr; // used when fd is negative
    int fd = -1;
};

struct RunFiles {
    RunFile input;
    // A name is written as safely as above; a descriptor as the run goes. An output written as
    // the run goes (a descriptor, or a name for one) that is the input's own file is refused
    // (Refusal SameAsInput): the run would read what it writes.
    RunFile output;
    // Where the rejected bytes go instead of RunOptions::rejected: a name is an output like
    // the output, put in place with it; a descriptor is written as the run goes. Either way a
    // failed write fails the run. The input or the output as this file is refused (Refusal
    // SameAsInput, SameAsOutput), unless rejectedUnlessOutput: then the bytes meant for the
    // output's own file are dropped (a front end's default of standard output).
    RunFile rejected;
    bool rejectedUnlessOutput = false;
};

// The same run between any two files, named or open.
RunReport runConversion(const RunSettings& settings, const RunFiles& files, Command command,
                        const RunOptions& options = {});

// The in-memory entry: the same run from bytes to bytes.
struct MemoryRun {
    RunResult result = kRunDone;
    std::string output;
    std::string rejected;
    std::string diagnostics;
};
MemoryRun convertBytes(const RunSettings& settings, std::string_view input, Command command,
                       LineEnd lineEnd = LineEnd::CrLf);
// The same run from any source of bytes to any sink, with the front end's options.
RunReport convertStream(const RunSettings& settings, ByteSource& source, ByteSink& output,
                        Command command, const RunOptions& options = {});

} // namespace tesselin
