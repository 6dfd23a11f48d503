// Runs on real files that fail in every way a run can fail: each case checks the result code and
// that every file in the directory is exactly as before, with no temporary file left behind.
// Then the runs that must work although input and output are one file, the permission bits of
// replaced and new files, and outputs that are not regular files.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/io/caller_descriptors.h"
#include "engine/io/process_guard.h"
#include "engine/io/temporary_names.h"
#include "tests/engine/child_process.h"
#include "tests/engine/sanitizers.h"
#include "tests/engine/scratch_dir.h"
#include "tests/engine/test_bytes.h"

namespace {

using tesselin::Command;
using tesselin::kInputNotOpened;
using tesselin::kOutputNotOpened;
using tesselin::kRunDone;
using tesselin::kRunFailed;
using tesselin::runConversion;
using tesselin::RunReport;
using tesselin::RunSettings;
using tesselin::test::permissionBits;
using tesselin::test::readFile;
using tesselin::test::reportFromChild;
using tesselin::test::sameBytes;
using tesselin::test::ScratchDir;
using tesselin::test::snapshot;
using tesselin::test::writeFile;

// 中文字 and a few words: GB input that both commands change (Format reflows it, GB<->HZ
// encodes it), so that a replaced file shows.
const std::string kGbText = "\xD6\xD0\xCE\xC4\xD7\xD6 abc\n\xD6\xD0\xCE\xC4 def.\n";
const std::string kOldOutput = "the old output\r\n";

// Lines of GB text, `bytes` long or a little longer.
std::string gbLines(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + 100);
    while (text.size() < bytes) {
        for (int i = 0; i < 19; ++i)
            text += "\xD6\xD0\xCE\xC4";
        text += "\n";
    }
    return text;
}

// What a run of the command on these bytes writes, from the in-memory entry.
std::string expectedOutput(const std::string& input, Command command)
{
    return tesselin::convertBytes(RunSettings{}, input, command).output;
}

class OutputSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok()) << "no scratch directory: " << std::strerror(errno);
        writeFile(dir_ / "in.txt", kGbText);
        writeFile(dir_ / "out.txt", kOldOutput);
        ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
    }
    std::string path(const std::string& name) const { return dir_ / name; }

    ScratchDir dir_;
};

struct FailingPaths {
    const char* name;
    std::string input;
    std::string output;
    int result;
};

TEST_F(OutputSafety, RunsThatCannotOpenAFileChangeNothing)
{
    ASSERT_EQ(::symlink("sub", path("link-to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
    const FailingPaths cases[] = {
        {"missing input, existing output", path("missing.txt"), path("out.txt"), kInputNotOpened},
        {"input a directory", path("sub"), path("out.txt"), kInputNotOpened},
        {"input a directory, new output", path("sub"), path("new.txt"), kInputNotOpened},
        {"empty input path", "", path("out.txt"), kInputNotOpened},
        {"output directory missing", path("in.txt"), path("nowhere/out.txt"), kOutputNotOpened},
        {"output path a directory", path("in.txt"), path("sub"), kOutputNotOpened},
        {"output path a directory, trailing slash", path("in.txt"), path("sub/"), kOutputNotOpened},
        {"output a symlink to a directory", path("in.txt"), path("link-to-dir"), kOutputNotOpened},
        {"output a symlink loop", path("in.txt"), path("loop"), kOutputNotOpened},
        {"output below a regular file", path("in.txt"), path("out.txt/x"), kOutputNotOpened},
        {"empty output path", path("in.txt"), "", kOutputNotOpened},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            const auto before = snapshot(dir_.path());
            const RunReport report = runConversion({}, c.input.c_str(), c.output.c_str(), command);
            EXPECT_EQ(report.result, c.result);
            EXPECT_NE(report.error, 0) << "no errno for the failure";
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
}

// A run with a rejected-bytes file, all three files named.
RunReport runWithRejected(const std::string& input, const std::string& output,
                          const std::string& rejected, Command command)
{
    tesselin::RunFiles files;
    files.input.path = input.c_str();
    files.output.path = output.c_str();
    files.rejected.path = rejected.c_str();
    return runConversion({}, files, command);
}

// GB text with bytes that Format rejects ('@' and a control byte) and, for GB<->HZ, nothing
// that it rejects: both commands change it, and Format leaves rejected bytes.
const std::string kTextWithRejects = "\xD6\xD0@\xCE\xC4\x01 abc\n";

struct Collision {
    const char* name;
    const char* output;
    const char* rejected;
    tesselin::Refusal refusal;
};

TEST_F(OutputSafety, RejectedFileThatIsTheInputOrTheOutputIsRefused)
{
    writeFile(path("in.txt"), kTextWithRejects);
    ASSERT_EQ(::symlink("in.txt", path("link-in").c_str()), 0);
    ASSERT_EQ(::link(path("in.txt").c_str(), path("hard-in").c_str()), 0);
    ASSERT_EQ(::symlink("out.txt", path("link-out").c_str()), 0);
    ASSERT_EQ(::link(path("out.txt").c_str(), path("hard-out").c_str()), 0);
    ASSERT_EQ(::symlink("new.txt", path("link-new").c_str()), 0);
    using tesselin::Refusal;
    const Collision cases[] = {
        {"the input", "out.txt", "in.txt", Refusal::SameAsInput},
        {"a symlink to the input", "out.txt", "link-in", Refusal::SameAsInput},
        {"a hard link of the input", "out.txt", "hard-in", Refusal::SameAsInput},
        {"the input, which is also the output", "in.txt", "in.txt", Refusal::SameAsInput},
        {"the output", "out.txt", "out.txt", Refusal::SameAsOutput},
        {"the output by another path", "out.txt", "sub/../out.txt", Refusal::SameAsOutput},
        {"a symlink to the output", "out.txt", "link-out", Refusal::SameAsOutput},
        {"a hard link of the output", "out.txt", "hard-out", Refusal::SameAsOutput},
        {"the new output", "new.txt", "new.txt", Refusal::SameAsOutput},
        {"a dangling symlink to the new output", "new.txt", "link-new", Refusal::SameAsOutput},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            const auto before = snapshot(dir_.path());
            const RunReport report =
                runWithRejected(path("in.txt"), path(c.output), path(c.rejected), command);
            EXPECT_EQ(report.result, kOutputNotOpened);
            EXPECT_EQ(report.file, tesselin::RunFileRole::Rejected);
            EXPECT_EQ(report.refusal, c.refusal);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
}

TEST_F(OutputSafety, RejectedFileIsPutInPlaceWithTheOutput)
{
    writeFile(path("in.txt"), kTextWithRejects);
    writeFile(path("rejected.txt"), "old rejected bytes");
    ASSERT_EQ(::chmod(path("rejected.txt").c_str(), 0640), 0);
    const tesselin::MemoryRun expected =
        tesselin::convertBytes({}, kTextWithRejects, Command::Format);
    ASSERT_EQ(expected.rejected, "@\x01");
    auto after = snapshot(dir_.path());

    const RunReport report =
        runWithRejected(path("in.txt"), path("out.txt"), path("rejected.txt"), Command::Format);
    EXPECT_EQ(report.result, kRunDone);
    EXPECT_EQ(report.rejectedBytes, 2U);
    after["out.txt"] = "file " + after["out.txt"].substr(5, 3) + " " + expected.output;
    after["rejected.txt"] = "file 640 " + expected.rejected;
    EXPECT_EQ(snapshot(dir_.path()), after) << "both in place, bits kept, nothing left behind";

    // A new rejected-bytes file is made; GB<->HZ rejects nothing and leaves it empty.
    EXPECT_EQ(runWithRejected(path("in.txt"), path("out2.txt"), path("new-rejected.txt"),
                              Command::Convert)
                  .result,
              kRunDone);
    EXPECT_EQ(readFile(path("new-rejected.txt")), "");
}

// Sets an attribute (chattr +i, +a) on a file or directory for its lifetime, and clears it
// again however the test ends. As root these are what make a file refuse writing.
class AttributeGuard {
public:
    AttributeGuard(const std::string& path, int attribute) : path_(path), attribute_(attribute)
    {
        set_ = setFlag(true);
    }
    ~AttributeGuard()
    {
        if (set_) setFlag(false);
    }
    AttributeGuard(const AttributeGuard&) = delete;
    AttributeGuard& operator=(const AttributeGuard&) = delete;
    bool isSet() const { return set_; }

private:
    bool setFlag(bool on) const
    {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | attribute_) : (flags & ~attribute_);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    int attribute_;
    bool set_ = false;
};

TEST_F(OutputSafety, ImmutableOutputIsNotReplaced)
{
    const AttributeGuard immutable(path("out.txt"), FS_IMMUTABLE_FL);
    if (!immutable.isSet()) GTEST_SKIP() << "chattr +i impossible here: " << std::strerror(errno);
    // Root writes through permission bits; only a real refusal makes this case.
    const int probe = ::open(path("out.txt").c_str(), O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "the immutable file is still writable";
    }
    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        EXPECT_EQ(
            runConversion({}, path("in.txt").c_str(), path("out.txt").c_str(), command).result,
            kOutputNotOpened);
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

TEST_F(OutputSafety, AppendOnlyDirectory)
{
    // Names can be added to such a directory but none replaced or removed: a new output is
    // made, an existing one cannot be replaced and is refused before anything is written.
    ASSERT_EQ(::mkdir(path("log").c_str(), 0755), 0);
    writeFile(path("log/out.txt"), kOldOutput);
    const AttributeGuard appendOnly(path("log"), FS_APPEND_FL);
    if (!appendOnly.isSet()) GTEST_SKIP() << "chattr +a impossible here: " << std::strerror(errno);

    auto expected = snapshot(dir_.path());
    const RunReport report =
        runConversion({}, path("in.txt").c_str(), path("log/out.txt").c_str(), Command::Format);
    EXPECT_EQ(report.result, kOutputNotOpened);
    EXPECT_EQ(report.error, EPERM) << std::strerror(report.error);
    EXPECT_EQ(snapshot(dir_.path()), expected);

    EXPECT_EQ(
        runConversion({}, path("in.txt").c_str(), path("log/new.txt").c_str(), Command::Format)
            .result,
        kRunDone);
    EXPECT_TRUE(sameBytes(readFile(path("log/new.txt")), expectedOutput(kGbText, Command::Format)));
    expected["log/new.txt"] =
        "file " + expected["in.txt"].substr(5, 3) + " " + expectedOutput(kGbText, Command::Format);
    EXPECT_EQ(snapshot(dir_.path()), expected) << "nothing left behind";
}

// Mounts for the lifetime of the object, in a mount namespace of this process where possible,
// so that a test that dies cannot leave the mount behind.
class ScopedMount {
public:
    ScopedMount(const char* source, const std::string& target, const char* type,
                unsigned long flags, const char* data)
        : target_(target)
    {
        static const bool privateNamespace = enterPrivateMountNamespace();
        static_cast<void>(privateNamespace);
        mounted_ = ::mount(source, target.c_str(), type, flags, data) == 0;
        if (!mounted_) error_ = errno;
    }
    ~ScopedMount()
    {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return mounted_; }
    int error() const { return error_; }
    // Makes a bind mount read-only (a bind mount cannot be read-only from the start).
    bool remountReadOnly()
    {
        if (::mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
            0)
            return true;
        error_ = errno;
        return false;
    }

private:
    static bool enterPrivateMountNamespace()
    {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    std::string target_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST_F(OutputSafety, ReadOnlyDirectoryRefusesOutput)
{
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
    writeFile(path("ro/out.txt"), kOldOutput);
    ScopedMount mount(path("ro").c_str(), path("ro"), nullptr, MS_BIND, nullptr);
    if (!mount.mounted() || !mount.remountReadOnly())
        GTEST_SKIP() << "no read-only bind mount here: " << std::strerror(mount.error());

    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        for (const char* output : {"ro/out.txt", "ro/new.txt"}) {
            SCOPED_TRACE(output);
            const RunReport report =
                runConversion({}, path("in.txt").c_str(), path(output).c_str(), command);
            EXPECT_EQ(report.result, kOutputNotOpened);
            EXPECT_EQ(report.error, EROFS) << std::strerror(report.error);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
}

// A result no run gives, for a run in a child process that could not be made or limited.
constexpr auto kNoRun = static_cast<tesselin::RunResult>(-100);

// The result and errno of a run in a child process whose file-size limit is `limit` bytes,
// with SIGXFSZ ignored so that a write past it fails with EFBIG instead of ending the process.
RunReport runWithFileSizeLimit(rlim_t limit, const std::string& input, const std::string& output,
                               Command command)
{
    const auto report = reportFromChild([&] {
        const rlimit lim{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        RunReport r{kNoRun, errno};
        if (::setrlimit(RLIMIT_FSIZE, &lim) == 0)
            r = runConversion({}, input.c_str(), output.c_str(), command);
        return r;
    });
    return report.value_or(RunReport{kNoRun, 0});
}

TEST_F(OutputSafety, FileSizeLimitMidWriteKeepsTheOldOutput)
{
    // Far more output than the engine holds in memory, so that writes fail during the run;
    // and a small one whose only write, at the end, fails.
    for (const std::size_t inputBytes : {std::size_t{4} << 20, std::size_t{120} << 10}) {
        SCOPED_TRACE(inputBytes);
        writeFile(path("in.txt"), gbLines(inputBytes));
        const auto before = snapshot(dir_.path());
        for (const Command command : {Command::Format, Command::Convert}) {
            const RunReport report =
                runWithFileSizeLimit(rlim_t{64} << 10, path("in.txt"), path("out.txt"), command);
            EXPECT_EQ(report.result, kRunFailed);
            EXPECT_EQ(report.error, EFBIG) << std::strerror(report.error);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
}

// Ends the process at once, as a kill -9 or a power cut would, when the run first writes to it.
class KillingSink final : public tesselin::ByteSink {
public:
    bool write(const char*, std::size_t) override
    {
        ::raise(SIGKILL);
        return false;
    }
};

TEST_F(OutputSafety, KilledRunLeavesNothingBehind)
{
    // Long enough that part of the output is in the file when the run dies: Format meets a
    // rejected byte at the end, GB<->HZ an error in the HZ input.
    struct Killed {
        Command command;
        std::string input;
    };
    std::string hz;
    while (hz.size() < (std::size_t{1} << 20))
        hz += "~{<:<:<:<:~} abc\n";
    const Killed cases[] = {
        {Command::Format, gbLines(std::size_t{1} << 20) + "@\n"},
        {Command::Convert, hz + "~{\n"},
    };
    for (const auto& c : cases) {
        writeFile(path("in.txt"), c.input);
        const auto before = snapshot(dir_.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillingSink kill;
            tesselin::RunOptions options;
            options.rejected = &kill;
            options.diagnostics = &kill;
            runConversion({}, path("in.txt").c_str(), path("out.txt").c_str(), c.command, options);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed";
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

TEST_F(OutputSafety, FullDiskKeepsTheOldOutput)
{
    ASSERT_EQ(::mkdir(path("small").c_str(), 0755), 0);
    ScopedMount mount("tesselin-test", path("small"), "tmpfs", 0, "size=256k,mode=0755");
    if (!mount.mounted()) GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(mount.error());
    writeFile(path("small/out.txt"), kOldOutput);
    writeFile(path("in.txt"), gbLines(2 << 20));

    struct statvfs fs {};
    ASSERT_EQ(::statvfs(path("small").c_str(), &fs), 0);
    const auto freeBefore = fs.f_bfree;
    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        const RunReport report =
            runConversion({}, path("in.txt").c_str(), path("small/out.txt").c_str(), command);
        EXPECT_EQ(report.result, kRunFailed);
        EXPECT_EQ(report.error, ENOSPC) << std::strerror(report.error);
        EXPECT_EQ(snapshot(dir_.path()), before);
        ASSERT_EQ(::statvfs(path("small").c_str(), &fs), 0);
        EXPECT_EQ(fs.f_bfree, freeBefore) << "the partial output still takes space";
    }
}

TEST_F(OutputSafety, FailedRunKeepsBothTheOutputAndTheRejectedFile)
{
    writeFile(path("rejected.txt"), "old rejected bytes");
    {
        SCOPED_TRACE("a read error");
        const auto before = snapshot(dir_.path());
        const RunReport report = runWithRejected("/proc/self/mem", path("out.txt"),
                                                 path("rejected.txt"), Command::Format);
        EXPECT_EQ(report.result, kRunFailed);
        EXPECT_EQ(report.file, tesselin::RunFileRole::Input);
        EXPECT_EQ(report.error, EIO) << std::strerror(report.error);
        EXPECT_EQ(snapshot(dir_.path()), before);
    }

    // A full disk under the rejected bytes: far more of them than fit there.
    ASSERT_EQ(::mkdir(path("small").c_str(), 0755), 0);
    ScopedMount mount("tesselin-test", path("small"), "tmpfs", 0, "size=256k,mode=0755");
    if (!mount.mounted()) GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(mount.error());
    writeFile(path("small/rejected.txt"), "old rejected bytes");
    std::string manyRejects;
    while (manyRejects.size() < (std::size_t{1} << 20))
        manyRejects += "\xD6\xD0\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\n";
    writeFile(path("rejects.txt"), manyRejects);
    const auto before = snapshot(dir_.path());
    const RunReport report = runWithRejected(path("rejects.txt"), path("out.txt"),
                                             path("small/rejected.txt"), Command::Format);
    EXPECT_EQ(report.result, kRunFailed);
    EXPECT_EQ(report.file, tesselin::RunFileRole::Rejected);
    EXPECT_EQ(report.error, ENOSPC) << std::strerror(report.error);
    EXPECT_EQ(snapshot(dir_.path()), before);
}

TEST_F(OutputSafety, ReadErrorKeepsTheOldOutput)
{
    // Reading this process's memory from address 0 fails with EIO: a real read error. The
    // detection, which never saw a byte, must not report that the file has no GB or HZ text.
    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        tesselin::StringSink diagnostics;
        tesselin::RunOptions options;
        options.diagnostics = &diagnostics;
        const RunReport report =
            runConversion({}, "/proc/self/mem", path("out.txt").c_str(), command, options);
        EXPECT_EQ(report.result, kRunFailed);
        EXPECT_EQ(report.error, EIO) << std::strerror(report.error);
        EXPECT_EQ(diagnostics.bytes, "");
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
}

// Writes bytes into a FIFO from a thread, as another program would.
class FifoWriter {
public:
    FifoWriter(const std::string& path, std::string bytes)
        : thread_([path, bytes = std::move(bytes)] {
              const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              static_cast<void>(::write(fd, bytes.data(), bytes.size()));
              ::close(fd);
          })
    {
    }
    ~FifoWriter() { thread_.join(); }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    std::thread thread_;
};

TEST_F(OutputSafety, PipeAsInputPath)
{
    // A FIFO cannot be rewound: what the detection reads is kept aside and read again, so
    // GB<->HZ on a FIFO's path gives what it gives on a file.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    for (const Command command : {Command::Convert, Command::Format}) {
        SCOPED_TRACE(command);
        {
            const FifoWriter writer(path("fifo"), kGbText);
            const RunReport report =
                runConversion({}, path("fifo").c_str(), path("out.txt").c_str(), command);
            EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
        }
        EXPECT_TRUE(sameBytes(readFile(path("out.txt")), expectedOutput(kGbText, command)));
    }
}

struct InPlaceCase {
    const char* name;
    const char* output;   // the output path, naming the input file in its own way
    const char* expected; // the file that holds the result afterwards
    const char* link;     // a symlink that must still be one, or nullptr
};

TEST_F(OutputSafety, InputAndOutputOneFile)
{
    const InPlaceCase cases[] = {
        {"same path", "in.txt", "in.txt", nullptr},
        {"same file by another path", "sub/../in.txt", "in.txt", nullptr},
        {"symlink to the input", "abs-link", "in.txt", "abs-link"},
        {"relative symlink to the input", "sub/rel-link", "in.txt", "sub/rel-link"},
        {"chain of symlinks to the input", "chain", "in.txt", "chain"},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            writeFile(path("in.txt"), kGbText);
            ASSERT_EQ(::symlink(path("in.txt").c_str(), path("abs-link").c_str()), 0);
            ASSERT_EQ(::symlink("../in.txt", path("sub/rel-link").c_str()), 0);
            ASSERT_EQ(::symlink("sub/rel-link", path("chain").c_str()), 0);
            auto expected = snapshot(dir_.path());

            EXPECT_EQ(
                runConversion({}, path("in.txt").c_str(), path(c.output).c_str(), command).result,
                kRunDone);

            EXPECT_TRUE(sameBytes(readFile(path(c.expected)), expectedOutput(kGbText, command)));
            std::string& entry = expected[c.expected]; // "file <mode> <bytes>"
            entry = entry.substr(0, entry.find(' ', 5) + 1) +
                    tesselin::test::shownBytes(expectedOutput(kGbText, command));
            EXPECT_EQ(snapshot(dir_.path()), expected) << "links kept, nothing left behind";
            ::unlink(path("abs-link").c_str());
            ::unlink(path("sub/rel-link").c_str());
            ::unlink(path("chain").c_str());
        }
    }
}

TEST_F(OutputSafety, HardLinkedOutputGetsTheResultAndTheInputStays)
{
    // The output name is replaced by a new file; the input's other name still holds the input,
    // so nothing is lost (a replaced file does not keep its other names).
    for (const Command command : {Command::Format, Command::Convert}) {
        writeFile(path("in.txt"), kGbText);
        ::unlink(path("hard.txt").c_str());
        ASSERT_EQ(::link(path("in.txt").c_str(), path("hard.txt").c_str()), 0);
        EXPECT_EQ(
            runConversion({}, path("in.txt").c_str(), path("hard.txt").c_str(), command).result,
            kRunDone);
        EXPECT_TRUE(sameBytes(readFile(path("hard.txt")), expectedOutput(kGbText, command)));
        EXPECT_TRUE(sameBytes(readFile(path("in.txt")), kGbText));
    }
}

TEST_F(OutputSafety, PermissionBitsOfReplacedAndNewFiles)
{
    // A replaced file keeps its bits. Only root may replace a read-only file (its rights pass
    // the bits by); for anyone else that output is not opened and stays as it was.
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0640, 0755, 0600, 0444}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path("out.txt").c_str(), mode), 0);
        const bool writable = root || (mode & S_IWUSR) != 0;
        const auto before = snapshot(dir_.path());
        const RunReport report =
            runConversion({}, path("in.txt").c_str(), path("out.txt").c_str(), Command::Format);
        EXPECT_EQ(report.result, writable ? kRunDone : kOutputNotOpened);
        EXPECT_EQ(permissionBits(path("out.txt")), mode);
        if (!writable) {
            EXPECT_EQ(report.error, EACCES) << std::strerror(report.error);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
    const mode_t saved = ::umask(0);
    for (const mode_t mask : {022, 077, 002, 0}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        ::unlink(path("new.txt").c_str());
        EXPECT_EQ(
            runConversion({}, path("in.txt").c_str(), path("new.txt").c_str(), Command::Convert)
                .result,
            kRunDone);
        EXPECT_EQ(permissionBits(path("new.txt")), 0666 & ~mask);
    }
    ::umask(saved);
}

TEST_F(OutputSafety, DanglingSymlinkCreatesItsTarget)
{
    ASSERT_EQ(::symlink("sub/made.txt", path("dangling").c_str()), 0);
    EXPECT_EQ(
        runConversion({}, path("in.txt").c_str(), path("dangling").c_str(), Command::Format).result,
        kRunDone);
    struct stat st {};
    ASSERT_EQ(::lstat(path("dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(
        sameBytes(readFile(path("sub/made.txt")), expectedOutput(kGbText, Command::Format)));
}

TEST_F(OutputSafety, DeviceOutputIsWrittenNotReplaced)
{
    // A node of the null device in the scratch directory is /dev/null in all but its name, and a
    // fault here cannot replace the machine's own /dev/null.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        EXPECT_EQ(runConversion({}, path("in.txt").c_str(), path("null").c_str(), command).result,
                  kRunDone);
        struct stat st {};
        ASSERT_EQ(::lstat(path("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
        EXPECT_EQ(snapshot(dir_.path()), before) << "nothing left behind";
    }
}

TEST_F(OutputSafety, PipeOutputIsWrittenNotReplaced)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    const auto before = snapshot(dir_.path());
    for (const Command command : {Command::Format, Command::Convert}) {
        // A FIFO that no program reads is refused at once, not waited on.
        const RunReport unread =
            runConversion({}, path("in.txt").c_str(), path("fifo").c_str(), command);
        EXPECT_EQ(unread.result, kOutputNotOpened);
        EXPECT_EQ(unread.error, ENXIO) << std::strerror(unread.error);
        EXPECT_EQ(unread.refusal, tesselin::Refusal::NoReader);

        // The reader is there before the run; the output is smaller than the pipe's buffer.
        const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0) << std::strerror(errno);
        EXPECT_EQ(runConversion({}, path("in.txt").c_str(), path("fifo").c_str(), command).result,
                  kRunDone);
        std::string received;
        char buf[4096];
        for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;)
            received.append(buf, static_cast<std::size_t>(n));
        ::close(reader);
        EXPECT_TRUE(sameBytes(received, expectedOutput(kGbText, command)));
        EXPECT_EQ(snapshot(dir_.path()), before) << "the pipe was replaced or a file left behind";
    }
}

} // namespace

namespace {

// The process's own descriptor `fd` as each of the names that lead to it.
std::vector<std::string> namesOfDescriptor(int fd)
{
    return {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd),
            "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd)};
}

} // namespace

TEST_F(OutputSafety, OwnDescriptorIsWrittenDirectly)
{
    // An output that names one of the process's descriptors is written to that descriptor, as
    // "-" is written to standard output: appended where it appends, the file behind it never
    // replaced, a pipe written as a pipe.
    const std::string expected = expectedOutput(kGbText, Command::Format);
    for (const std::string& name : namesOfDescriptor(100)) {
        SCOPED_TRACE(name);
        writeFile(path("app.log"), "a log line\n");
        struct stat before {};
        ASSERT_EQ(::stat(path("app.log").c_str(), &before), 0);
        const int log = ::open(path("app.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log, 0);
        ASSERT_EQ(::dup2(log, 100), 100);
        ::close(log);
        EXPECT_EQ(runConversion({}, path("in.txt").c_str(), name.c_str(), Command::Format).result,
                  kRunDone);
        EXPECT_GE(::fcntl(100, F_GETFD), 0) << "the descriptor was closed";
        ::close(100);
        struct stat after {};
        ASSERT_EQ(::stat(path("app.log").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_TRUE(sameBytes(readFile(path("app.log")), "a log line\n" + expected));

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        ASSERT_EQ(::dup2(pipeFds[1], 100), 100);
        ::close(pipeFds[1]);
        EXPECT_EQ(runConversion({}, path("in.txt").c_str(), name.c_str(), Command::Format).result,
                  kRunDone);
        ::close(100);
        std::string received;
        char buf[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            received.append(buf, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        EXPECT_TRUE(sameBytes(received, expected));
    }
    // A closed descriptor, or one open only for reading, is no output; nothing is made.
    const auto before = snapshot(dir_.path());
    const int readOnly = ::open(path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup2(readOnly, 101), 101);
    ::close(readOnly);
    for (const int fd : {100, 101}) {
        for (const std::string& name : namesOfDescriptor(fd)) {
            SCOPED_TRACE(name);
            const RunReport report =
                runConversion({}, path("in.txt").c_str(), name.c_str(), Command::Format);
            EXPECT_EQ(report.result, kOutputNotOpened);
            EXPECT_EQ(report.error, EBADF) << std::strerror(report.error);
            EXPECT_EQ(snapshot(dir_.path()), before);
        }
    }
    ::close(101);
}

namespace {

// Users that are neither this process's nor each other's, for files that others plant. No
// account is needed for a uid; only root may give files to them.
constexpr uid_t kOtherUser = 54321;
constexpr uid_t kDirectoryOwner = 54322;

} // namespace

struct PlantedCase {
    const char* name;
    const char* planted; // what is at shared/out.txt: "link", "dangling", "fifo", "file"
    uid_t owner;         // its owner; 0 stands for the user running the test
    const char* mode;    // the shared directory: "sticky" (1777) or "open" (0777)
    bool followed;       // the run goes ahead
    tesselin::Refusal refusal;
};

TEST_F(OutputSafety, NamesPlantedByOthersInSharedDirectories)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give planted files to another user";
    // A secret file of the user elsewhere, which a planted link points to.
    writeFile(path("secret.txt"), "the user's secret\n");
    ASSERT_EQ(::chmod(path("secret.txt").c_str(), 0600), 0);
    using tesselin::Refusal;
    const PlantedCase cases[] = {
        {"another user's symlink", "link", kOtherUser, "sticky", false, Refusal::OthersLink},
        {"another user's dangling symlink", "dangling", kOtherUser, "sticky", false,
         Refusal::OthersLink},
        {"another user's FIFO", "fifo", kOtherUser, "sticky", false, Refusal::OthersFile},
        {"another user's file", "file", kOtherUser, "sticky", false, Refusal::OthersFile},
        {"the user's own symlink", "link", 0, "sticky", true, Refusal::None},
        {"the directory owner's symlink", "link", kDirectoryOwner, "sticky", true, Refusal::None},
        {"the directory owner's file", "file", kDirectoryOwner, "sticky", true, Refusal::None},
        {"the user's own file", "file", 0, "sticky", true, Refusal::None},
        {"another user's symlink, not sticky", "link", kOtherUser, "open", true, Refusal::None},
        {"another user's file, not sticky", "file", kOtherUser, "open", true, Refusal::None},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            const std::string shared = path("shared");
            std::filesystem::remove_all(shared);
            ::unlink(path("planted.txt").c_str());
            writeFile(path("secret.txt"), "the user's secret\n");
            ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
            ASSERT_EQ(::chown(shared.c_str(), kDirectoryOwner, kDirectoryOwner), 0);
            ASSERT_EQ(::chmod(shared.c_str(), std::string(c.mode) == "sticky" ? 01777 : 0777), 0);
            const std::string planted = shared + "/out.txt";
            const std::string kind = c.planted;
            // Braced: ASSERT_EQ expands to an if-else, which an unbraced if would capture.
            if (kind == "link") {
                ASSERT_EQ(::symlink(path("secret.txt").c_str(), planted.c_str()), 0);
            }
            if (kind == "dangling") {
                ASSERT_EQ(::symlink(path("planted.txt").c_str(), planted.c_str()), 0);
            }
            if (kind == "fifo") {
                ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
            }
            if (kind == "file") writeFile(planted, kOldOutput);
            const uid_t owner = c.owner == 0 ? ::geteuid() : c.owner;
            ASSERT_EQ(::lchown(planted.c_str(), owner, owner), 0);
            // A FIFO with a reader, so that only the owner's rule can refuse it.
            const int reader =
                kind == "fifo" ? ::open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

            const auto before = snapshot(dir_.path());
            const RunReport report =
                runConversion({}, path("in.txt").c_str(), planted.c_str(), command);
            if (reader >= 0) ::close(reader);
            if (!c.followed) {
                EXPECT_EQ(report.result, kOutputNotOpened);
                EXPECT_EQ(report.error, EACCES) << std::strerror(report.error);
                EXPECT_EQ(report.refusal, c.refusal);
                EXPECT_EQ(snapshot(dir_.path()), before) << "something was touched";
                continue;
            }
            EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
            const std::string result = kind == "link" ? path("secret.txt") : planted;
            EXPECT_TRUE(sameBytes(readFile(result), expectedOutput(kGbText, command)));
            struct stat st {};
            ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), kind == "link") << "the link was not kept";
        }
    }
}

namespace {

// The access ACL of a file in the short text form ("user::rw-,group::r--,..."), or what failed.
std::string aclText(const std::string& file)
{
    acl_t acl = ::acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return std::string("no ACL: ") + std::strerror(errno);
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    std::string shown = text != nullptr ? text : "unprintable";
    ::acl_free(text);
    ::acl_free(acl);
    return shown;
}

bool setAcl(const std::string& file, acl_type_t type, const char* text)
{
    acl_t acl = ::acl_from_text(text);
    if (acl == nullptr) return false;
    const bool set = ::acl_set_file(file.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

std::string xattr(const std::string& file, const char* name)
{
    char value[256];
    const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("none: ") + std::strerror(errno)
                 : std::string(value, static_cast<std::size_t>(n));
}

} // namespace

TEST_F(OutputSafety, ReplacedFileKeepsItsAclAndExtendedAttributes)
{
    // A named user's entry and a mask below the group's bits, which a plain mode cannot hold.
    ASSERT_EQ(::chmod(path("out.txt").c_str(), 0640), 0);
    if (!setAcl(path("out.txt"), ACL_TYPE_ACCESS, "u::rw-,u:54321:r--,g::r--,m::r--,o::---"))
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    if (::setxattr(path("out.txt").c_str(), "user.origin", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    // A security.* attribute only where the user may set one (root, without an LSM that owns
    // the name); the run then keeps it too.
    const bool security =
        ::setxattr(path("out.txt").c_str(), "security.tesselin", "label", 5, 0) == 0;
    // A default ACL on the directory must not reach a replaced file, which keeps its own.
    ASSERT_TRUE(setAcl(dir_.path(), ACL_TYPE_DEFAULT, "u::rwx,g::rwx,o::r-x,u:54321:rwx,m::rwx"));
    const std::string acl = aclText(path("out.txt"));
    for (const Command command : {Command::Format, Command::Convert}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(
            runConversion({}, path("in.txt").c_str(), path("out.txt").c_str(), command).result,
            kRunDone);
        EXPECT_TRUE(sameBytes(readFile(path("out.txt")), expectedOutput(kGbText, command)));
        EXPECT_EQ(aclText(path("out.txt")), acl);
        EXPECT_EQ(permissionBits(path("out.txt")), 0640U) << "the group gained rights";
        EXPECT_EQ(xattr(path("out.txt"), "user.origin"), "kept");
        if (security) {
            EXPECT_EQ(xattr(path("out.txt"), "security.tesselin"), "label");
        }
    }
    // Without an ACL of its own, a replaced file keeps its plain bits.
    writeFile(path("plain.txt"), kOldOutput);
    ASSERT_EQ(::chmod(path("plain.txt").c_str(), 0640), 0);
    const std::string plain = aclText(path("plain.txt"));
    ASSERT_EQ(runConversion({}, path("in.txt").c_str(), path("plain.txt").c_str(), Command::Format)
                  .result,
              kRunDone);
    EXPECT_EQ(aclText(path("plain.txt")), plain);
    EXPECT_EQ(permissionBits(path("plain.txt")), 0640U);
}

TEST_F(OutputSafety, NewFileGetsWhatACreateGivesInItsDirectory)
{
    // In a directory with a default ACL and in one without, under several umasks: the new
    // output's bits and ACL are those of a file made by open(O_CREAT, 0666) beside it.
    ASSERT_EQ(::mkdir(path("acl").c_str(), 0755), 0);
    const bool haveAcl =
        setAcl(path("acl"), ACL_TYPE_DEFAULT, "u::rw-,g::r--,o::---,u:54321:rw-,m::rw-");
    const mode_t saved = ::umask(0);
    for (const char* directory : {"sub", "acl"}) {
        for (const mode_t mask : {022, 077, 002}) {
            SCOPED_TRACE(std::string(directory) + ", umask " + std::to_string(mask));
            if (std::string(directory) == "acl" && !haveAcl) continue;
            ::umask(mask);
            const std::string reference = path(directory) + "/reference.txt";
            const std::string made = path(directory) + "/made.txt";
            ::unlink(reference.c_str());
            ::unlink(made.c_str());
            const int fd = ::open(reference.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
            ASSERT_GE(fd, 0);
            ::close(fd);
            ASSERT_EQ(
                runConversion({}, path("in.txt").c_str(), made.c_str(), Command::Convert).result,
                kRunDone);
            EXPECT_EQ(permissionBits(made), permissionBits(reference));
            EXPECT_EQ(aclText(made), aclText(reference));
        }
    }
    ::umask(saved);
    if (!haveAcl) GTEST_SKIP() << "no default ACLs here: only the plain directory was tried";
}

TEST_F(OutputSafety, OutputWhoseDirectoryPathIsNearPathMax)
{
    // A directory path so long that the target's path just fits and a temporary name beside it
    // would not: the run works relative to the opened directory.
    std::string deep = dir_.path();
    const std::string step(200, 'd');
    while (deep.size() + step.size() + 1 < PATH_MAX - 12) {
        deep += "/" + step;
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep.size() << std::strerror(errno);
    }
    const std::size_t room = PATH_MAX - 8 - deep.size();
    deep += "/" + std::string(room, 'e');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep.size() << std::strerror(errno);
    const std::string output = deep + "/o";
    ASSERT_LT(output.size(), std::size_t{PATH_MAX});
    ASSERT_GE(deep.size() + std::string("/.tesselin-XXXXXX").size(), std::size_t{PATH_MAX});
    writeFile(output, kOldOutput);
    for (const Command command : {Command::Format, Command::Convert}) {
        const RunReport report = runConversion({}, path("in.txt").c_str(), output.c_str(), command);
        EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
        EXPECT_TRUE(sameBytes(readFile(output), expectedOutput(kGbText, command)));
        // Nothing beside it: the directory holds the one name.
        DIR* listing = ::opendir(deep.c_str());
        ASSERT_NE(listing, nullptr);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
        EXPECT_EQ(names, std::vector<std::string>{"o"});
    }
}

namespace {

// Sends the signal to the process when the run first writes a rejected byte.
class SignallingSink final : public tesselin::ByteSink {
public:
    explicit SignallingSink(int signal) : signal_(signal) {}
    bool write(const char*, std::size_t) override
    {
        if (signal_ != 0) ::raise(signal_);
        return true;
    }

private:
    int signal_;
};

// Takes CAP_DAC_READ_SEARCH from this process's effective set: without it, linkat cannot
// give a file without a name a name by its descriptor alone.
bool dropReadSearchCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~(1U << CAP_DAC_READ_SEARCH);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

struct NoProcCase {
    const char* name;
    bool withoutCapability; // the named temporary file is then the only way
    int signal;             // that ends the run in its middle; 0 for none
    rlim_t fileSizeLimit;   // the kernel sends SIGXFSZ at this size; 0: `signal` is raised
};

TEST_F(OutputSafety, WithoutProcNothingIsLeftBehind)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount /proc in a mount namespace";
    writeFile(path("in.txt"), gbLines(std::size_t{1} << 20) + "\x01\n");
    const NoProcCase cases[] = {
        {"a run that links its file by descriptor", false, 0, 0},
        {"a run with a named temporary file", true, 0, 0},
        {"SIGTERM", true, SIGTERM, 0},
        {"SIGINT", true, SIGINT, 0},
        {"SIGHUP", true, SIGHUP, 0},
        {"SIGPIPE", true, SIGPIPE, 0},
        {"SIGQUIT", true, SIGQUIT, 0},
        {"SIGUSR1", true, SIGUSR1, 0},
        {"SIGALRM", true, SIGALRM, 0},
        {"SIGXFSZ, raised", true, SIGXFSZ, 0},
        {"SIGXFSZ from the file-size limit", true, SIGXFSZ, rlim_t{64} << 10},
        {"SIGTERM, linking by descriptor", false, SIGTERM, 0},
    };
    for (const auto& c : cases) {
        for (const char* output : {"out.txt", "new.txt"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + output);
            const auto before = snapshot(dir_.path());
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self", F_OK) == 0)
                    ::_exit(10);
                if (c.withoutCapability && !dropReadSearchCapability()) ::_exit(11);
                const rlimit noCore{0, 0};
                const rlimit fileSize{c.fileSizeLimit, c.fileSizeLimit};
                if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(13);
                if (c.fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(13);
                tesselin::removeTemporariesOnSignals();
                SignallingSink signal(c.fileSizeLimit != 0 ? 0 : c.signal);
                tesselin::RunOptions options;
                options.rejected = &signal;
                const RunReport report = runConversion(
                    {}, path("in.txt").c_str(), path(output).c_str(), Command::Format, options);
                ::_exit(report.result == kRunDone ? 0 : 12);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 10)
                GTEST_SKIP() << "cannot unmount /proc in a mount namespace here";
            if (c.signal != 0) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
                    << "not ended by the signal: status " << status;
                EXPECT_EQ(snapshot(dir_.path()), before) << "a temporary file was left";
                continue;
            }
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            auto expected = before;
            expected[output] = "file 644 " + tesselin::test::shownBytes(readFile(path(output)));
            EXPECT_TRUE(sameBytes(readFile(path(output)),
                                  expectedOutput(readFile(path("in.txt")), Command::Format)));
            EXPECT_EQ(snapshot(dir_.path()), expected) << "a temporary file was left";
            ::unlink(path("new.txt").c_str());
        }
    }
}

namespace {

// How a signal reaches the process in the table below.
enum class Delivery {
    Kill,          // kill(2) to the process, as another program sends it
    Raise,         // raise(3), to the thread itself
    ClosedPipe,    // a write into a pipe that nobody reads (SIGPIPE)
    FileSizeLimit, // a write past RLIMIT_FSIZE (SIGXFSZ)
    Timer,         // a timer that runs out (SIGALRM)
    Abort,         // abort(3) (SIGABRT)
    Fault,         // a write to a page that may not be written (SIGSEGV)
};

struct EndingSignalCase {
    const char* name;
    int signal;
    Delivery delivery;
    bool ignoredBefore;    // SIG_IGN when the handlers are installed: the process lives on
    bool sanitizerHandles; // AddressSanitizer's handler, chained after ours, ends the process
};

// In a child process: holds `name` in `directory` as a temporary file's name, installs the
// handlers, and has the signal delivered. Exits 0 when it lives through it.
[[noreturn]] void endBySignal(const EndingSignalCase& c, const std::string& directory,
                              const char* name)
{
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) ::_exit(20);
    if (c.sanitizerHandles && tesselin::test::kSanitized) {
        // Its report of the expected fault is no news.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(20);
    }
    const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0 || tesselin::holdTemporaryName(directoryFd, name) < 0) ::_exit(21);
    if (c.ignoredBefore) std::signal(c.signal, SIG_IGN);
    tesselin::removeTemporariesOnSignals();
    tesselin::removeTemporariesOnSignals(); // a second call must not chain the handler to itself
    switch (c.delivery) {
    case Delivery::Kill:
        ::kill(::getpid(), c.signal);
        break;
    case Delivery::Raise:
        ::raise(c.signal);
        break;
    case Delivery::ClosedPipe: {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(22);
        ::close(fds[0]);
        static_cast<void>(::write(fds[1], "x", 1));
        break;
    }
    case Delivery::FileSizeLimit: {
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(22);
        const std::string file = directory + "/big";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The first write stops at the limit; the next one, at it, is the one refused.
        const std::string block(8192, 'x');
        for (int i = 0; i < 2; ++i)
            static_cast<void>(::write(fd, block.data(), block.size()));
        break;
    }
    case Delivery::Timer: {
        const itimerval soon{{0, 0}, {0, 10000}};
        ::setitimer(ITIMER_REAL, &soon, nullptr);
        for (int i = 0; i < 100; ++i)
            ::usleep(10000); // a signal ends it within a second
        break;
    }
    case Delivery::Abort:
        std::abort();
    case Delivery::Fault: {
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) ::_exit(22);
        *static_cast<volatile char*>(page) = 1;
        break;
    }
    }
    ::_exit(0);
}

} // namespace

TEST_F(OutputSafety, EverySignalThatEndsTheProcessRemovesHeldNames)
{
    // The handler alone, for any user: the name a running output holds is removed, whatever
    // the signal and however it comes, and the process then ends by that signal.
    const EndingSignalCase cases[] = {
        {"SIGTERM", SIGTERM, Delivery::Kill, false, false},
        {"SIGINT", SIGINT, Delivery::Kill, false, false},
        {"SIGHUP", SIGHUP, Delivery::Kill, false, false},
        {"SIGQUIT, which dumps core", SIGQUIT, Delivery::Kill, false, false},
        {"SIGUSR1", SIGUSR1, Delivery::Kill, false, false},
        {"SIGUSR2, raised", SIGUSR2, Delivery::Raise, false, false},
        {"SIGPIPE from a closed pipe", SIGPIPE, Delivery::ClosedPipe, false, false},
        {"SIGXFSZ from the file-size limit", SIGXFSZ, Delivery::FileSizeLimit, false, false},
        {"SIGALRM from a timer", SIGALRM, Delivery::Timer, false, false},
        {"SIGVTALRM", SIGVTALRM, Delivery::Kill, false, false},
        {"SIGXCPU", SIGXCPU, Delivery::Kill, false, false},
        {"SIGPWR", SIGPWR, Delivery::Kill, false, false},
        {"SIGABRT from abort()", SIGABRT, Delivery::Abort, false, false},
        {"SIGSEGV from a fault", SIGSEGV, Delivery::Fault, false, true},
        {"SIGSEGV, sent", SIGSEGV, Delivery::Kill, false, true},
        {"the first real-time signal", SIGRTMIN, Delivery::Kill, false, false},
        {"the last real-time signal", SIGRTMAX, Delivery::Kill, false, false},
        {"SIGUSR1 ignored before", SIGUSR1, Delivery::Kill, true, false},
        {"SIGPIPE ignored before", SIGPIPE, Delivery::ClosedPipe, true, false},
    };
    const char* const held = ".tesselin-Held01";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("big"));
        writeFile(path(held), "a partial output");
        const auto before = snapshot(dir_.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) endBySignal(c, dir_.path(), held);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::filesystem::remove(path("big"));
        if (c.ignoredBefore) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "an ignored signal ended the process: status " << status;
            EXPECT_EQ(snapshot(dir_.path()), before) << "removed by a signal that did not end it";
            continue;
        }
        if (c.sanitizerHandles && tesselin::test::kSanitized) {
            EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "lived on";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
                << "not ended by the signal: status " << status;
        }
        auto expected = before;
        expected.erase(held);
        EXPECT_EQ(snapshot(dir_.path()), expected) << "the held name is still there";
    }
}

struct PlantedDirectoryCase {
    const char* name;
    const char* link;   // the symlink made for the case, in the scratch directory
    const char* target; // what it points to ("@" stands for the scratch directory's path)
    uid_t owner;        // its owner; 0 stands for the user running the test
    const char* output; // the output path, in the scratch directory
    bool followed;      // the run goes ahead and writes private/precious or private/new.txt
};

TEST_F(OutputSafety, SymlinksAsDirectoriesInSharedDirectories)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give planted links to another user";
    // shared/ is 1777 and the directory owner's; private/ holds a file of the user's that no
    // one else may reach. A link another user planted in shared/, met at any level of the path
    // or of a link's target, is not followed, whatever fs.protected_symlinks says (the kernel
    // does not follow the links: the walk does, so the setting plays no part).
    const PlantedDirectoryCase cases[] = {
        {"another user's link as the directory", "shared/sub", "../private", kOtherUser,
         "shared/sub/precious", false},
        {"the same, a new file", "shared/sub", "../private", kOtherUser, "shared/sub/new.txt",
         false},
        {"the same, an absolute target", "shared/sub", "@/private", kOtherUser,
         "shared/sub/precious", false},
        {"the same, deeper", "shared/sub", "..", kOtherUser, "shared/sub/private/precious", false},
        {"the same, left again by ..", "shared/sub", "../private/deeper", kOtherUser,
         "shared/sub/../precious", false},
        {"reached through the user's own link to shared", "alias", "shared", 0,
         "alias/sub/precious", false},
        {"reached through the user's own link to the file", "mine", "shared/sub/precious", 0,
         "mine", false},
        {"the user's own link", "shared/sub", "../private", 0, "shared/sub/precious", true},
        {"the directory owner's link", "shared/sub", "../private", kDirectoryOwner,
         "shared/sub/new.txt", true},
        {"another user's link, not sticky", "open/sub", "../private", kOtherUser,
         "open/sub/precious", true},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            for (const char* made : {"shared", "open", "private", "alias", "mine"})
                std::filesystem::remove_all(path(made));
            ASSERT_EQ(::mkdir(path("private").c_str(), 0700), 0);
            ASSERT_EQ(::mkdir(path("private/deeper").c_str(), 0700), 0);
            writeFile(path("private/precious"), "the user's own file\n");
            ASSERT_EQ(::mkdir(path("shared").c_str(), 0777), 0);
            ASSERT_EQ(::chown(path("shared").c_str(), kDirectoryOwner, kDirectoryOwner), 0);
            ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
            ASSERT_EQ(::mkdir(path("open").c_str(), 0777), 0);
            ASSERT_EQ(::chmod(path("open").c_str(), 0777), 0);
            const auto makeLink = [this](const std::string& to, const char* at, uid_t owner) {
                ::unlink(path(at).c_str());
                ASSERT_EQ(::symlink(to.c_str(), path(at).c_str()), 0);
                ASSERT_EQ(::lchown(path(at).c_str(), owner, owner), 0);
            };
            // The other user's link of most cases; a case's own link may take its place.
            makeLink("../private", "shared/sub", kOtherUser);
            std::string target = c.target;
            if (target.front() == '@') target = dir_.path() + target.substr(1);
            makeLink(target, c.link, c.owner == 0 ? ::geteuid() : c.owner);

            const auto before = snapshot(dir_.path());
            const RunReport report =
                runConversion({}, path("in.txt").c_str(), path(c.output).c_str(), command);
            if (!c.followed) {
                EXPECT_EQ(report.result, kOutputNotOpened);
                EXPECT_EQ(report.error, EACCES) << std::strerror(report.error);
                EXPECT_EQ(report.refusal, tesselin::Refusal::OthersLink);
                EXPECT_EQ(snapshot(dir_.path()), before) << "something was touched";
                continue;
            }
            EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
            const std::string written = std::string(c.output).ends_with("new.txt")
                                            ? path("private/new.txt")
                                            : path("private/precious");
            EXPECT_TRUE(sameBytes(readFile(written), expectedOutput(kGbText, command)));
        }
    }
}

namespace {

// How a case gives the run its output descriptor.
enum class OutputAs { Descriptor, DevFd, ProcSelfFd };

struct OntoInputCase {
    const char* name;
    const char* opened; // the file the output descriptor is open on
    int flags;          // how (>> is O_APPEND, 1<> is O_RDWR)
    OutputAs as;
    bool inputByDescriptor; // the input is a descriptor too (standard input), not a path
    bool refused;
};

// The descriptor number the cases put their output on, far from the run's own.
constexpr int kOutputDescriptor = 100;

} // namespace

TEST_F(OutputSafety, OutputWrittenOntoTheInputIsRefused)
{
    // `format x - >> x` would read its own output until the disk is full, `1<> x` overwrite
    // what it has still to read: an output written as the run goes that is the input's file
    // (same device and inode) is refused, and the input stays as it was.
    ASSERT_EQ(::link(path("in.txt").c_str(), path("hard-in").c_str()), 0);
    const int append = O_WRONLY | O_APPEND;
    const OntoInputCase cases[] = {
        {">> the input", "in.txt", append, OutputAs::Descriptor, false, true},
        {"1<> the input", "in.txt", O_RDWR, OutputAs::Descriptor, false, true},
        {">> the input as /dev/fd/N", "in.txt", append, OutputAs::DevFd, false, true},
        {"1<> the input as /proc/self/fd/N", "in.txt", O_RDWR, OutputAs::ProcSelfFd, false, true},
        {">> a hard link of the input", "hard-in", append, OutputAs::Descriptor, false, true},
        {"the input a descriptor too", "in.txt", append, OutputAs::Descriptor, true, true},
        {">> another file", "other.txt", append, OutputAs::Descriptor, false, false},
        {"another file as /dev/fd/N", "other.txt", append, OutputAs::DevFd, false, false},
    };
    for (const auto& c : cases) {
        for (const Command command : {Command::Format, Command::Convert}) {
            SCOPED_TRACE(std::string(c.name) +
                         (command == Command::Format ? ", Format" : ", GB<->HZ"));
            writeFile(path("in.txt"), kGbText); // the same inode: the hard link stays
            writeFile(path("other.txt"), "another file\n");
            const int opened = ::open(path(c.opened).c_str(), c.flags | O_CLOEXEC);
            ASSERT_GE(opened, 0) << std::strerror(errno);
            ASSERT_EQ(::dup2(opened, kOutputDescriptor), kOutputDescriptor);
            ::close(opened);
            const int inputFd = c.inputByDescriptor ? ::open(path("in.txt").c_str(), O_RDONLY) : -1;
            const std::string outputName =
                (c.as == OutputAs::DevFd ? "/dev/fd/" : "/proc/self/fd/") +
                std::to_string(kOutputDescriptor);
            tesselin::RunFiles files;
            const std::string input = path("in.txt");
            if (c.inputByDescriptor) {
                files.input.fd = inputFd;
            } else {
                files.input.path = input.c_str();
            }
            if (c.as == OutputAs::Descriptor) {
                files.output.fd = kOutputDescriptor;
            } else {
                files.output.path = outputName.c_str();
            }
            const auto before = snapshot(dir_.path());
            const RunReport report = runConversion({}, files, command);
            ::close(kOutputDescriptor);
            if (inputFd >= 0) ::close(inputFd);
            if (!c.refused) {
                EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
                EXPECT_TRUE(sameBytes(readFile(path(c.opened)),
                                      "another file\n" + expectedOutput(kGbText, command)));
                continue;
            }
            EXPECT_EQ(report.result, kOutputNotOpened);
            EXPECT_EQ(report.file, tesselin::RunFileRole::Output);
            EXPECT_EQ(report.refusal, tesselin::Refusal::SameAsInput);
            EXPECT_EQ(snapshot(dir_.path()), before) << "the input was written";
        }
    }
    // A device read and written as a stream may be both: /dev/null.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    tesselin::RunFiles files;
    files.input.path = "/dev/null";
    files.output.fd = null;
    EXPECT_EQ(runConversion({}, files, Command::Format).result, kRunDone);
    ::close(null);
}

TEST_F(OutputSafety, OutputPathsNameOnlyTheCallersDescriptors)
{
    // A front end gives the descriptors it inherited; /dev/fd/N names no other. Above all not
    // the run's own files: the output's temporary file takes one of the lowest free numbers,
    // and rejected bytes written there would land inside the output.
    writeFile(path("in.txt"), kTextWithRejects);
    writeFile(path("app.log"), "a log line\n");
    const int log = ::open(path("app.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::dup2(log, kOutputDescriptor), kOutputDescriptor);
    ::close(log);
    const tesselin::CallerDescriptors caller = tesselin::CallerDescriptors::openNow();
    EXPECT_TRUE(caller.contains(kOutputDescriptor));
    // Opened after the caller's descriptors were recorded: the caller's own file, not given.
    const int later = ::open(path("app.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(later, 0);
    EXPECT_FALSE(caller.contains(later));

    struct DescriptorCase {
        std::string rejected;
        bool given;
    };
    std::vector<DescriptorCase> cases = {
        {"/dev/fd/" + std::to_string(kOutputDescriptor), true},
        {"/proc/self/fd/" + std::to_string(kOutputDescriptor), true},
        {"/dev/fd/" + std::to_string(later), false},
    };
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    for (int fd = lowestFree; fd < lowestFree + 4; ++fd) {
        if (fd != later) cases.push_back({"/dev/fd/" + std::to_string(fd), false});
    }
    tesselin::RunOptions options;
    options.callerDescriptors = &caller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rejected);
        writeFile(path("app.log"), "a log line\n");
        const auto before = snapshot(dir_.path());
        tesselin::RunFiles files;
        const std::string input = path("in.txt");
        const std::string output = path("out.txt");
        files.input.path = input.c_str();
        files.output.path = output.c_str();
        files.rejected.path = c.rejected.c_str();
        const RunReport report = runConversion({}, files, Command::Format, options);
        if (c.given) {
            EXPECT_EQ(report.result, kRunDone) << std::strerror(report.error);
            EXPECT_EQ(readFile(path("app.log")), "a log line\n@\x01");
            EXPECT_TRUE(sameBytes(readFile(path("out.txt")),
                                  expectedOutput(kTextWithRejects, Command::Format)));
            writeFile(path("out.txt"), kOldOutput);
            continue;
        }
        EXPECT_EQ(report.result, kOutputNotOpened);
        EXPECT_EQ(report.file, tesselin::RunFileRole::Rejected);
        EXPECT_EQ(report.error, EBADF) << std::strerror(report.error);
        EXPECT_EQ(snapshot(dir_.path()), before);
    }
    // The output itself, on the same terms.
    const auto before = snapshot(dir_.path());
    const std::string notGiven = "/dev/fd/" + std::to_string(later);
    const RunReport report =
        runConversion({}, path("in.txt").c_str(), notGiven.c_str(), Command::Format, options);
    EXPECT_EQ(report.result, kOutputNotOpened);
    EXPECT_EQ(report.file, tesselin::RunFileRole::Output);
    EXPECT_EQ(report.error, EBADF) << std::strerror(report.error);
    EXPECT_EQ(snapshot(dir_.path()), before);
    ::close(later);
    ::close(kOutputDescriptor);
}

namespace {

struct DescriptorListing {
    int failedStep = 0;  // nonzero: the step of the child that could not be done
    int differences = 0; // numbers below 4096 on which the two ways disagree
    int firstDifference = -1;
};

} // namespace

TEST_F(OutputSafety, CallerDescriptorsWithoutProcAreTheSame)
{
    // Without /proc the open descriptors are found by asking each number: the same set.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can unmount /proc in a mount namespace";
    const auto listing = reportFromChild([] {
        DescriptorListing r;
        // A few open and closed numbers, high and low.
        for (const int fd : {100, 101, 1000})
            ::dup2(STDERR_FILENO, fd);
        ::close(101);
        const tesselin::CallerDescriptors withProc = tesselin::CallerDescriptors::openNow();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self", F_OK) == 0) {
            r.failedStep = 1;
            return r;
        }
        const tesselin::CallerDescriptors polled = tesselin::CallerDescriptors::openNow();
        if (!polled.contains(100) || polled.contains(101) || !polled.contains(1000))
            r.failedStep = 2;
        for (int fd = 0; fd < 4096; ++fd) {
            if (withProc.contains(fd) == polled.contains(fd)) continue;
            if (r.differences++ == 0) r.firstDifference = fd;
        }
        return r;
    });
    ASSERT_TRUE(listing.has_value()) << "the child sent nothing";
    if (listing->failedStep == 1) GTEST_SKIP() << "cannot unmount /proc in a mount namespace here";
    EXPECT_EQ(listing->failedStep, 0) << "a known descriptor was missed or a closed one listed";
    EXPECT_EQ(listing->differences, 0) << "first at " << listing->firstDifference;
}

TEST_F(OutputSafety, DirectoryThatMakesNoFileIsNamedAsTheReason)
{
    // /proc makes no file, even for root, who may write /proc/version itself: the output
    // cannot be replaced because nothing can be made beside it, and the report says so rather
    // than "no such file".
    if (::access("/proc/version", R_OK) != 0) GTEST_SKIP() << "no /proc here";
    const RunReport replaced =
        runConversion({}, path("in.txt").c_str(), "/proc/version", Command::Format);
    EXPECT_EQ(replaced.result, kOutputNotOpened);
    if (::geteuid() == 0) {
        EXPECT_EQ(replaced.refusal, tesselin::Refusal::DirectoryNotWritable)
            << std::strerror(replaced.error);
    } else {
        EXPECT_EQ(replaced.error, EACCES) << "the file itself may not be written";
    }
    const RunReport made =
        runConversion({}, path("in.txt").c_str(), "/proc/tesselin-new.txt", Command::Format);
    EXPECT_EQ(made.result, kOutputNotOpened);
    EXPECT_EQ(made.refusal, tesselin::Refusal::DirectoryNotWritable) << std::strerror(made.error);
}
