// The run driver: opens the two files, gives every run fresh state, scans the input to its
// end under FORMAT or DETECT, and puts the output in place only when all of it was written.

#include "engine/conversion.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/output_file.h"
#include "engine/io/text_input.h"
#include "engine/io/watched_sink.h"
#include "engine/parallel/parallel_run.h"
#include "engine/parallel/staged_source.h"
#include "engine/tuned_run.h"

namespace tesselin {

namespace {

// The bytes left to read in a regular file; -1 for anything else (a pipe, a terminal), whose
// size only reading tells.
long long bytesLeft(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 || at > st.st_size ? -1 : static_cast<long long>(st.st_size - at);
}

// The first `size` bytes of a source: a regular file is read to the size it had when the run
// began, whether it grows on while it is read or not, and however many threads read it. A file
// of size 0 is read to its end.
class FirstBytes final : public ByteSource, public PositionalSource {
public:
    FirstBytes(ByteSource& source, long long size) : source_(source), size_(size) {}
    long read(char* buf, std::size_t cap) override
    {
        const long got = source_.read(buf, clamp(cap, read_));
        if (got > 0) read_ += got;
        return got;
    }
    bool rewind() override
    {
        read_ = 0;
        return source_.rewind();
    }
    PositionalSource* positional() override
    {
        return source_.positional() != nullptr ? this : nullptr;
    }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        return source_.positional()->readAt(buf, clamp(cap, offset), offset);
    }

private:
    // At most cap bytes from offset, and none past the size.
    std::size_t clamp(std::size_t cap, long long offset) const
    {
        const long long left = offset < size_ ? size_ - offset : 0;
        return static_cast<unsigned long long>(left) < cap ? static_cast<std::size_t>(left) : cap;
    }

    ByteSource& source_;
    const long long size_;
    long long read_ = 0;
};

// How a scan of the whole input ended.
enum class ScanEnd {
    Failed,          // a read, an allocation or a write failed
    Written,         // the output is complete
    NeitherEncoding, // GB<->HZ found neither a GB character nor an HZ stretch: nothing written
};

// One run from a source to a sink, in pieces side by side unless options say one job. The front
// end's filter, if any, stands between the raw bytes and the run; it may change the input's
// size (a character set), and the raw size still tells a small input, which is all the run uses
// it for. A Format output's last line ends here, after the last piece, whatever the writer left.
// A GB<->HZ run writes output exactly when the detection decided, since the character or the
// stretch that decides is itself converted: an empty output is the detection finding neither.
ScanEnd scanAll(const RunSettings& userSettings, ByteSource& rawSource, ByteSink& rawSink,
                Command command, const RunOptions& options, const RunTuning& tuning,
                long long inputBytes = -1)
{
    RunFilter* const filter = options.filter;
    ByteSource& filtered = filter != nullptr ? filter->input(rawSource) : rawSource;
    InputStage* const stage = filter != nullptr ? filter->inputStage() : nullptr;
    std::optional<pieces::StagedSource> stagedInput;
    if (stage != nullptr) stagedInput.emplace(filtered, *stage);
    ByteSource& source = stagedInput ? *stagedInput : filtered;
    RunSettings settings = userSettings;
    if (filter != nullptr) settings.characters = filter->characters();
    OutputWatch watch;
    WatchedSink sink(filter != nullptr ? filter->output(rawSink) : rawSink, watch);
    WatchedSink staged(rawSink, watch);
    PieceSettings pieces;
    pieces.jobs = options.jobs;
    pieces.inputBytes = inputBytes;
    pieces.tuning = tuning;
    pieces.stagedInput = stagedInput ? &*stagedInput : nullptr;
    if (filter != nullptr && filter->outputStage() != nullptr) {
        pieces.outputStage = filter->outputStage();
        pieces.stagedOutput = &staged;
    }
    bool scanned =
        runInPieces(settings, source, ScanSinks{sink, options.rejected, options.diagnostics},
                    options.lineEnd, command, pieces);
    if (scanned && command == Command::Format) scanned = endLastLine(sink, watch, options.lineEnd);
    // The filter finishes in any case: it may hold threads and bytes of its own.
    const bool finished = filter == nullptr || filter->finish();
    if (!scanned || !finished) return ScanEnd::Failed;
    return command == Command::Convert && watch.written == 0 ? ScanEnd::NeitherEncoding
                                                             : ScanEnd::Written;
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

// Closes the input when the run opened it, whichever way the run ends.
class InputFile {
public:
    explicit InputFile(const RunFile& file)
        : fd_(file.fd >= 0 ? file.fd : openInput(file.path, error_)), owned_(file.fd < 0)
    {
    }
    ~InputFile()
    {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }
    int error() const { return error_; }

private:
    int error_ = 0;
    int fd_;
    bool owned_;
};

// An output of the run: a descriptor the front end holds, or a file opened by name.
struct RunOutput {
    explicit RunOutput(const RunFile& file) : fd(file.fd) {}
    bool open(const char* path, const RunOptions& options)
    {
        if (!file.open(path, options.syncBeforeReplace, options.callerDescriptors)) return false;
        named = true;
        fd = file.fd();
        return true;
    }
    // True when this output is the file `st` describes.
    bool is(const struct stat& st) const
    {
        if (named) return file.isFile(st);
        struct stat mine {};
        return ::fstat(fd, &mine) == 0 && mine.st_dev == st.st_dev && mine.st_ino == st.st_ino;
    }
    bool sharesFileWith(const RunOutput& other) const
    {
        if (named && other.named) return file.sharesNameWith(other.file);
        struct stat st {};
        if (!other.named) return ::fstat(other.fd, &st) == 0 && is(st);
        return ::fstat(fd, &st) == 0 && other.is(st);
    }
    bool direct() const { return !named || file.direct(); }

    OutputFile file;
    bool named = false;
    int fd;
};

// A file that is read as it is written, not as stored bytes: a character device (/dev/null, a
// terminal), a FIFO, a socket. The output may be the input's when it is one of these.
bool isStream(const struct stat& st)
{
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// A character device (/dev/null, a terminal) may take the output and the rejected bytes both.
bool isCharacterDevice(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

// The output and the rejected bytes finished, then put in place: everything that can fail is
// done for both files before either is put in place. False where a step failed, with `failing`
// naming the file it failed for (the other is abandoned unless it is in place already).
bool placeOutputs(RunOutput& output, RunOutput& rejected, RunFileRole& failing)
{
    if (output.named && !output.file.finish()) {
        rejected.file.abandon();
        failing = RunFileRole::Output;
        return false;
    }
    if (rejected.named && !rejected.file.finish()) {
        output.file.abandon();
        failing = RunFileRole::Rejected;
        return false;
    }
    if (output.named && !output.file.putInPlace()) {
        rejected.file.abandon();
        failing = RunFileRole::Output;
        return false;
    }
    if (rejected.named && !rejected.file.putInPlace()) {
        failing = RunFileRole::Rejected;
        return false;
    }
    return true;
}

} // namespace

RunReport runConversion(const RunSettings& settings, const RunFiles& files, Command command,
                        const RunOptions& options, const RunTuning& tuning)
{
    RunReport report;
    const auto failed = [&report](RunResult result, RunFileRole file, int error,
                                  Refusal refusal = Refusal::None) {
        report.result = result;
        report.file = file;
        report.error = error;
        report.refusal = refusal;
        return report;
    };

    const InputFile input(files.input);
    if (input.fd() < 0) return failed(kInputNotOpened, RunFileRole::Input, input.error());

    // The input stays open until the output is in place: a file formatted onto itself is read
    // to its end before it is replaced.
    RunOutput output(files.output);
    if (files.output.fd < 0 && !output.open(files.output.path, options)) {
        return failed(kOutputNotOpened, RunFileRole::Output, output.file.error(),
                      output.file.refusal());
    }
    struct stat inputStat {};
    const bool inputKnown = ::fstat(input.fd(), &inputStat) == 0;
    // Written as it goes onto the input's own file, the output would be read again (a file
    // appended to itself grows until the disk is full) or overwrite what is still to read. A
    // named file is written beside and put in place, and may be the input.
    if (inputKnown && output.direct() && !isStream(inputStat) && output.is(inputStat))
        return failed(kOutputNotOpened, RunFileRole::Output, 0, Refusal::SameAsInput);
    RunOutput rejected(files.rejected);
    if (files.rejected.fd < 0 && files.rejected.path != nullptr &&
        !rejected.open(files.rejected.path, options)) {
        return failed(kOutputNotOpened, RunFileRole::Rejected, rejected.file.error(),
                      rejected.file.refusal());
    }
    if (rejected.fd >= 0 && !isCharacterDevice(rejected.fd)) {
        if (inputKnown && rejected.is(inputStat))
            return failed(kOutputNotOpened, RunFileRole::Rejected, 0, Refusal::SameAsInput);
        if (rejected.sharesFileWith(output)) {
            if (!files.rejectedUnlessOutput)
                return failed(kOutputNotOpened, RunFileRole::Rejected, 0, Refusal::SameAsOutput);
            rejected.file.abandon();
            rejected.fd = -1;
            report.rejectedDropped = true;
        }
    }

    // Only detection rewinds. A file the run opened is read by offset; a descriptor of the front
    // end's is read in order, so that it is left at the offset where the reads stopped.
    FdSource source(input.fd(), command == Command::Convert, files.input.fd < 0);
    FdSink outputSink(output.fd);
    if (output.named && output.file.madeByRun()) outputSink.reserveAhead();
    FdSink rejectedSink(rejected.fd);
    BufferedSink rejectedBuffer(rejectedSink);
    const bool rejectedToFile = files.rejected.fd >= 0 || files.rejected.path != nullptr;
    CountingSink counted(rejected.fd >= 0 ? &rejectedBuffer
                                          : (rejectedToFile ? nullptr : options.rejected));
    RunOptions scanOptions = options;
    scanOptions.rejected = &counted;
    const long long inputBytes = bytesLeft(input.fd());
    FirstBytes firstBytes(source, inputBytes);
    // A file of size 0 may be a kernel's file (/proc), whose bytes only reading tells.
    ByteSource& runSource = inputBytes > 0 ? static_cast<ByteSource&>(firstBytes) : source;
    const ScanEnd scan =
        scanAll(settings, runSource, outputSink, command, scanOptions, tuning, inputBytes);
    const bool scanned = scan != ScanEnd::Failed;
    const bool rejectedWritten = rejectedBuffer.flush();
    report.rejectedBytes = counted.count();
    report.outputWrittenDirectly = output.direct();
    if (!scanned || !rejectedWritten) {
        output.file.abandon();
        rejected.file.abandon();
        if (source.lastError() != 0)
            return failed(kRunFailed, RunFileRole::Input, source.lastError());
        if (!rejectedWritten)
            return failed(kRunFailed, RunFileRole::Rejected, rejectedSink.lastError());
        return failed(kRunFailed, RunFileRole::Output, outputSink.lastError());
    }
    // Neither encoding found: nothing is put in place, an existing output is as it was.
    if (scan == ScanEnd::NeitherEncoding) {
        output.file.abandon();
        rejected.file.abandon();
        report.neitherEncoding = true;
        return report;
    }
    RunFileRole failing = RunFileRole::Output;
    if (!placeOutputs(output, rejected, failing)) {
        const RunOutput& file = failing == RunFileRole::Output ? output : rejected;
        return failed(kRunFailed, failing, file.file.error());
    }
    return report;
}

RunReport runConversion(const RunSettings& settings, const RunFiles& files, Command command,
                        const RunOptions& options)
{
    return runConversion(settings, files, command, options, RunTuning{});
}

RunReport runConversion(const RunSettings& settings, const char* inputPath, const char* outputPath,
                        Command command, const RunOptions& options)
{
    RunFiles files;
    files.input.path = inputPath;
    files.output.path = outputPath;
    return runConversion(settings, files, command, options);
}

MemoryRun convertBytes(const RunSettings& settings, std::string_view input, Command command,
                       LineEnd lineEnd)
{
    MemorySource source(input);
    return convertSource(settings, source, command, lineEnd);
}

RunReport convertStream(const RunSettings& settings, ByteSource& source, ByteSink& output,
                        Command command, const RunOptions& options, const RunTuning& tuning)
{
    RunReport report;
    switch (scanAll(settings, source, output, command, options, tuning)) {
    case ScanEnd::Failed:
        report.result = kRunFailed;
        break;
    case ScanEnd::NeitherEncoding:
        report.neitherEncoding = true;
        break;
    case ScanEnd::Written:
        break;
    }
    return report;
}

RunReport convertStream(const RunSettings& settings, ByteSource& source, ByteSink& output,
                        Command command, const RunOptions& options)
{
    return convertStream(settings, source, output, command, options, RunTuning{});
}

MemoryRun convertSource(const RunSettings& settings, ByteSource& source, Command command,
                        LineEnd lineEnd, const RunTuning& tuning)
{
    MemoryRun run;
    StringSink output;
    StringSink rejected;
    StringSink diagnostics;
    RunOptions options{&rejected, &diagnostics, lineEnd};
    options.jobs = 1; // the sequential engine, against which the others are measured
    run.result = scanAll(settings, source, output, command, options, tuning) != ScanEnd::Failed
                     ? kRunDone
                     : kRunFailed;
    run.output = std::move(output.bytes);
    run.rejected = std::move(rejected.bytes);
    run.diagnostics = std::move(diagnostics.bytes);
    return run;
}

} // namespace tesselin
