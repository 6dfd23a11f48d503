// The run driver: opens the two files, gives every run fresh state, scans the input to its
// end under FORMAT or DETECT, and puts the output in place only when all of it was written.

#include "engine/conversion.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/output_file.h"
#include "engine/parallel_run.h"
#include "engine/text_input.h"

namespace tesselin {

namespace {

// One run from a source to a sink, in pieces side by side unless options say one job; false
// when a read, an allocation or a write failed.
bool scanAll(const RunSettings& settings, ByteSource& source, ByteSink& sink, int formatFlag,
             const RunOptions& options)
{
    PieceSettings pieces;
    pieces.jobs = options.jobs;
    pieces.tokenPiece = options.tokenPiece;
    return runInPieces(settings, source, ScanSinks{sink, options.rejected, options.diagnostics},
                       options.lineEnd, formatFlag, pieces);
}

int openInput(const char* path, int& error)
{
    if (path == nullptr) {
        error = ENOENT;
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

RunReport runToDescriptor(const RunSettings& settings, int inputFd, int outputFd, int formatFlag,
                          const RunOptions& options)
{
    FdSource source(inputFd);
    FdSink sink(outputFd);
    if (scanAll(settings, source, sink, formatFlag, options)) return {};
    return RunReport{kRunFailed, source.lastError() != 0 ? source.lastError() : sink.lastError()};
}

RunReport runToPath(const RunSettings& settings, int inputFd, const char* outputPath,
                    int formatFlag, const RunOptions& options)
{
    OutputFile output;
    if (!output.open(outputPath)) return RunReport{kOutputNotOpened, output.error()};

    const RunReport scanned = runToDescriptor(settings, inputFd, output.fd(), formatFlag, options);
    if (scanned.result != kRunDone) {
        output.abandon();
        return RunReport{kRunFailed, scanned.error};
    }
    if (!output.commit()) return RunReport{kRunFailed, output.error()};
    return {};
}

} // namespace

RunReport runConversion(const RunSettings& settings, const RunFiles& files, int formatFlag,
                        const RunOptions& options)
{
    int error = 0;
    const int inputFd = files.input.fd >= 0 ? files.input.fd : openInput(files.input.path, error);
    if (inputFd < 0) return RunReport{kInputNotOpened, error};
    // The input stays open until the output is in place: a file formatted onto itself is read
    // to its end before it is replaced.
    const RunReport report =
        files.output.fd >= 0
            ? runToDescriptor(settings, inputFd, files.output.fd, formatFlag, options)
            : runToPath(settings, inputFd, files.output.path, formatFlag, options);
    if (inputFd != files.input.fd) ::close(inputFd);
    return report;
}

RunReport runConversion(const RunSettings& settings, const char* inputPath, const char* outputPath,
                        int formatFlag, const RunOptions& options)
{
    return runConversion(settings, RunFiles{{inputPath, -1}, {outputPath, -1}}, formatFlag,
                         options);
}

MemoryRun convertBytes(const RunSettings& settings, std::string_view input, int formatFlag,
                       LineEnd lineEnd)
{
    MemorySource source(input);
    return convertSource(settings, source, formatFlag, lineEnd);
}

RunReport convertStream(const RunSettings& settings, ByteSource& source, ByteSink& output,
                        int formatFlag, const RunOptions& options)
{
    return scanAll(settings, source, output, formatFlag, options) ? RunReport{}
                                                                  : RunReport{kRunFailed, 0};
}

MemoryRun convertSource(const RunSettings& settings, ByteSource& source, int formatFlag,
                        LineEnd lineEnd, std::size_t tokenPiece)
{
    MemoryRun run;
    StringSink output;
    StringSink rejected;
    StringSink diagnostics;
    RunOptions options{&rejected, &diagnostics, lineEnd};
    options.jobs = 1; // the sequential engine, against which the others are measured
    options.tokenPiece = tokenPiece;
    run.result = scanAll(settings, source, output, formatFlag, options) ? kRunDone : kRunFailed;
    run.output = std::move(output.bytes);
    run.rejected = std::move(rejected.bytes);
    run.diagnostics = std::move(diagnostics.bytes);
    return run;
}

} // namespace tesselin
