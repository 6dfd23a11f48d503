// Long tokens whose rule only their end decides (a full-width number, leading whitespace) are
// held outside memory until then: read again by offset from a source that can (a regular file),
// copied to an unnamed temporary file in $TMPDIR from one that cannot (a pipe). Here: the same
// streams as the sequential run at every thread count; a file changed before it is read again
// fails the run; the copy has no name at any time, so that neither the end of a run, its
// failure nor a kill can leave one behind.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/parallel/parallel_run.h"
#include "engine/tuned_run.h"
#include "tests/engine/child_process.h"
#include "tests/engine/read_sizes.h"
#include "tests/engine/scratch_dir.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::hex;
using test::Reads;
using test::ScratchDir;
using test::showHex;

std::string repeated(const std::string& unit, std::size_t count)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += unit;
    return s;
}

const std::string kDigit = hex("A3 B7");  // ７
const std::string kPeriod = hex("A3 AE"); // ．
const std::string kZhong = hex("D6 D0");  // 中

// Each shape once as rule 7 and once as rule 8 or 4 decides it, among lines and blank lines
// that give a parallel run its cuts, with CR LF line ends before it.
std::vector<std::string> heldShapes()
{
    const std::string digits = repeated(kDigit, 1500);
    const std::string ws = repeated("\t ", 1500);
    const std::string lines = "abc " + kZhong + "\r\n\r\n  de\r\n\r\n";
    return {
        lines + digits + kPeriod + digits + "\r\n\r\n" + lines + digits,
        lines + digits + kPeriod + digits + kPeriod + lines + digits + kZhong + "x\n\n" + lines,
        lines + ws + "x\n" + ws + "y\r\n" + ws + "\r\n\r\n" + lines + ws,
        lines + "x\n" + ws + "y\n" + ws + "z\n\n" + ws + digits + kZhong + "\n",
    };
}

struct Job {
    const char* name;
    RunSettings settings;
};

const Job kJobs[] = {
    {"fixed GB 80",
     {.userWidth = 80,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Fixed}},
    {"fixed HZ 12",
     {.userWidth = 12,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Fixed}},
    {"variable GB 12",
     {.userWidth = 12,
      .outputEncoding = OutputEncoding::Gb,
      .paragraphModel = ParagraphModel::Variable}},
    {"variable HZ 80",
     {.userWidth = 80,
      .outputEncoding = OutputEncoding::Hz,
      .paragraphModel = ParagraphModel::Variable}},
};

struct Streams {
    bool ok = false;
    std::string output;
    std::string rejected;
};

Streams inPieces(const RunSettings& settings, const std::string& input, Reads reads,
                 const PieceSettings& pieces)
{
    test::ReadSizeSource source(input, {4096}, reads);
    StringSink output;
    StringSink rejected;
    const bool ok = runInPieces(settings, source, ScanSinks{output, &rejected, nullptr},
                                LineEnd::CrLf, Command::Format, pieces);
    return {ok, output.bytes, rejected.bytes};
}

TEST(HeldTokens, EveryThreadCountGivesTheSequentialStreams)
{
    // Pieces far shorter than the tokens: the cutting stops at a stretch without a cut, and the
    // rest, held tokens and all, is scanned sequentially from a source read in order or by
    // offset (the rest of a file).
    for (const std::string& input : heldShapes()) {
        for (const Job& job : kJobs) {
            // The sequential engine at the pieces' own layer (the run driver ends the last
            // line after both).
            PieceSettings oneJob;
            oneJob.jobs = 1;
            const Streams expected = inPieces(job.settings, input, Reads::InOrder, oneJob);
            ASSERT_TRUE(expected.ok);
            for (const int jobs : {1, 2, 3, 8}) {
                for (const std::size_t tokenPiece : {std::size_t{1}, std::size_t{64} << 10}) {
                    for (const Reads reads : {Reads::InOrder, Reads::AlsoByOffset}) {
                        PieceSettings pieces;
                        pieces.jobs = jobs;
                        pieces.pieceBytes = 64;
                        pieces.longestStretch = 256;
                        pieces.tuning.tokenPiece = tokenPiece;
                        pieces.inputBytes = reads == Reads::AlsoByOffset
                                                ? static_cast<long long>(input.size())
                                                : -1;
                        const Streams got = inPieces(job.settings, input, reads, pieces);
                        SCOPED_TRACE(::testing::Message()
                                     << job.name << ", -j " << jobs << ", token pieces of "
                                     << tokenPiece
                                     << (reads == Reads::InOrder ? ", in order" : ", by offset")
                                     << ", input beginning " << showHex(input.substr(0, 40)));
                        ASSERT_TRUE(got.ok);
                        ASSERT_EQ(showHex(got.output), showHex(expected.output));
                        ASSERT_EQ(showHex(got.rejected), showHex(expected.rejected));
                    }
                }
            }
        }
    }
}

// A file changed in place between two reads of the same bytes: every read by offset of a byte
// read before comes back changed (a full-width digit another one, whitespace a letter), or, once
// cut short, as past the end. (What the run wrote before its end found the change is lost with
// the failed run's output.)
class ChangedFileSource final : public ByteSource, public PositionalSource {
public:
    enum class Change { Rewritten, Truncated };
    ChangedFileSource(std::string_view bytes, Change change)
        : bytes_(bytes), inOrder_(bytes), readBefore_(bytes.size(), false), change_(change)
    {
    }
    long read(char* buf, std::size_t cap) override
    {
        const long got = inOrder_.read(buf, std::min<std::size_t>(cap, 4096)); // < a token
        for (long i = 0; i < got; ++i)
            readBefore_[position_ + static_cast<std::size_t>(i)] = true;
        position_ += static_cast<std::size_t>(std::max(got, 0L));
        return got;
    }
    bool rewind() override { return false; }
    PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto at = static_cast<std::size_t>(offset);
        if (at >= bytes_.size()) return 0;
        const std::size_t k = std::min(cap, bytes_.size() - at);
        for (std::size_t i = 0; i < k; ++i) {
            char byte = bytes_[at + i];
            if (readBefore_[at + i]) {
                if (change_ == Change::Truncated) return static_cast<long>(i);
                readAgain_ = true;
                byte = byte == '\xB7' ? '\xB8' : (byte == ' ' || byte == '\t' ? 'q' : byte);
            }
            readBefore_[at + i] = true;
            buf[i] = byte;
        }
        return static_cast<long>(k);
    }
    bool readAgain() const { return readAgain_; }

private:
    std::string_view bytes_;
    MemorySource inOrder_;
    std::mutex mutex_;
    std::vector<bool> readBefore_;
    std::size_t position_ = 0;
    bool readAgain_ = false;
    Change change_;
};

TEST(HeldTokens, AFileChangedBeforeItsHeldBytesAreReadAgainFailsTheRun)
{
    const std::string digits = repeated(kDigit, 3000);
    const std::string ws = repeated(" \t", 3000);
    const RunSettings fixed{.userWidth = 80,
                            .outputEncoding = OutputEncoding::Gb,
                            .paragraphModel = ParagraphModel::Fixed};
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"a full-width number", "ab\n" + digits + "\n"},
        {"GB text from full-width digits", "ab\n" + digits + kZhong + "\n"},
        {"leading whitespace", "ab\n" + ws + "x\n"},
    };
    for (const Case& c : cases) {
        for (const auto change :
             {ChangedFileSource::Change::Rewritten, ChangedFileSource::Change::Truncated}) {
            SCOPED_TRACE(::testing::Message()
                         << c.what
                         << (change == ChangedFileSource::Change::Rewritten ? ", rewritten"
                                                                            : ", truncated"));
            ChangedFileSource source(c.input, change);
            StringSink output;
            RunOptions options;
            options.jobs = 1;
            const RunReport report = convertStream(fixed, source, output, Command::Format, options,
                                                   {.tokenPiece = 1024});
            EXPECT_EQ(report.result, kRunFailed);
            if (change == ChangedFileSource::Change::Rewritten) {
                EXPECT_TRUE(source.readAgain()) << "the held bytes were not read again";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The copy of the bytes held from a source read in order.

// Full-width digits without end (a pipe that never closes), or `limit` bytes of them.
class EndlessDigits final : public ByteSource {
public:
    explicit EndlessDigits(std::size_t limit = SIZE_MAX) : left_(limit)
    {
        for (int i = 0; i < 4096; ++i)
            block_ += kDigit;
    }
    long read(char* buf, std::size_t cap) override
    {
        const std::size_t k = std::min({cap, block_.size(), left_}) & ~std::size_t{1};
        std::memcpy(buf, block_.data(), k);
        left_ -= k;
        return static_cast<long>(k);
    }
    bool rewind() override { return false; }

private:
    std::string block_;
    std::size_t left_;
};

class CountingSink final : public ByteSink {
public:
    bool write(const char* /*data*/, std::size_t n) override
    {
        bytes += n;
        return true;
    }
    std::size_t bytes = 0;
};

// $TMPDIR set for the test's run, and as it was again after it.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& path)
    {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        had_ = std::getenv("TMPDIR") != nullptr;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryDirectory()
    {
        if (had_) {
            ::setenv("TMPDIR", old_.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

bool isEmpty(const std::string& dir)
{
    return std::filesystem::is_empty(dir);
}

struct SpillOutcome {
    RunResult result = kRunFailed;
    std::size_t outputBytes = 0;
    bool ran = false;
};

// A run of `digits` bytes of full-width digits read in order, in a child process whose files
// may grow to `fileLimit` bytes (SIGXFSZ ignored: a write past it fails with EFBIG).
SpillOutcome spillInChild(std::size_t digits, rlim_t fileLimit)
{
    const auto outcome = test::reportFromChild([&] {
        SpillOutcome o;
        const rlimit lim{fileLimit, fileLimit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return o;
        EndlessDigits source(digits);
        CountingSink sink;
        RunOptions options;
        options.jobs = 1;
        o.result = convertStream({}, source, sink, Command::Format, options).result;
        o.outputBytes = sink.bytes;
        o.ran = true;
        return o;
    });
    return outcome.value_or(SpillOutcome{});
}

TEST(HeldTokenCopy, IsGoneAfterARunThatEndsOrFails)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const TemporaryDirectory tmp(dir.path());
    const std::size_t digits = std::size_t{8} << 20;
    // Done: the whole number with its line ended, and nothing left in $TMPDIR.
    const SpillOutcome done = spillInChild(digits, RLIM_INFINITY);
    ASSERT_TRUE(done.ran);
    EXPECT_EQ(done.result, kRunDone);
    EXPECT_EQ(done.outputBytes, digits + 2);
    EXPECT_TRUE(isEmpty(dir.path()));
    // The copy cannot grow past 1 MiB: the run fails, and leaves nothing either.
    const SpillOutcome full = spillInChild(digits, rlim_t{1} << 20);
    ASSERT_TRUE(full.ran);
    EXPECT_EQ(full.result, kRunFailed);
    EXPECT_TRUE(isEmpty(dir.path()));
}

TEST(HeldTokenCopy, NoTemporaryDirectoryFailsTheRun)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const TemporaryDirectory tmp(dir / "missing");
    EndlessDigits source(std::size_t{1} << 20);
    CountingSink sink;
    RunOptions options;
    options.jobs = 1;
    EXPECT_EQ(convertStream({}, source, sink, Command::Format, options).result, kRunFailed);
}

// The files in dir that process pid holds open, by their links in /proc.
std::vector<std::string> openFilesIn(pid_t pid, const std::string& dir)
{
    std::vector<std::string> held;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind(dir + "/", 0) == 0) held.push_back(target);
    }
    return held;
}

TEST(HeldTokenCopy, HasNoNameWhileTheRunGoesOnSoAKillLeavesNothing)
{
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to see the copy";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = std::filesystem::canonical(dir.path()).string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 256 MiB at most, should the copy not be seen: a fraction of a second of copying.
        ::setenv("TMPDIR", path.c_str(), 1);
        EndlessDigits source(std::size_t{256} << 20);
        CountingSink sink;
        RunOptions options;
        options.jobs = 1;
        convertStream({}, source, sink, Command::Format, options);
        ::_exit(0);
    }
    // The child holds its copy open in the directory, which lists no name for it meanwhile.
    std::vector<std::string> held;
    for (int i = 0; i < 10000 && held.empty(); ++i) {
        ::usleep(1000);
        held = openFilesIn(child, path);
    }
    const bool listedNothing = isEmpty(path);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(held.empty()) << "the run held no file in $TMPDIR";
    EXPECT_TRUE(listedNothing) << "the copy " << held.front() << " had a name";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(isEmpty(path));
}

} // namespace
} // namespace tesselin
