// A run owns its threads: two runs at once in one process, with other job counts, give what
// each gives alone; the default job count follows the CPUs the process may run on; a file that
// grows while it is read is read to the size it had at the start, whatever the job count.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/parallel/job_count.h"
#include "engine/parallel/parallel_run.h"
#include "tests/engine/child_process.h"
#include "tests/engine/scratch_dir.h"

namespace {

using tesselin::Command;
using tesselin::LineEnd;
using tesselin::MemorySource;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;
using tesselin::PieceSettings;
using tesselin::RunSettings;
using tesselin::ScanSinks;
using tesselin::StringSink;

// GB text with blank lines and indented lines (cuts for Format), and some bytes Format rejects.
std::string mixedText(std::size_t lines, unsigned seed)
{
    std::mt19937 random(seed);
    const std::string words[] = {"\xD6\xD0\xCE\xC4", "\xB0\xA1", "abc", "word", "3.14", "\x81"};
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        if (random() % 7 == 0) {
            text += "\n";
            continue;
        }
        if (random() % 5 == 0) text += "  ";
        for (unsigned t = random() % 10; t > 0; --t)
            text += words[random() % 6] + (random() % 3 == 0 ? " " : "");
        text += "\n";
    }
    return text;
}

struct Streams {
    bool ok = false;
    std::string output;
    std::string rejected;
    friend bool operator==(const Streams&, const Streams&) = default;
};

Streams runOf(const RunSettings& settings, Command command, const std::string& input, int jobs)
{
    StringSink output;
    StringSink rejected;
    PieceSettings pieces;
    pieces.jobs = jobs;
    pieces.pieceBytes = 4096; // many pieces in flight
    pieces.inputBytes = static_cast<long long>(input.size());
    MemorySource source(input);
    Streams s;
    s.ok = tesselin::runInPieces(settings, source, ScanSinks{output, &rejected, nullptr},
                                 LineEnd::CrLf, command, pieces);
    s.output = std::move(output.bytes);
    s.rejected = std::move(rejected.bytes);
    return s;
}

TEST(RunThreads, TwoRunsAtOnceWithOtherJobCountsGiveWhatEachGivesAlone)
{
    struct Run {
        RunSettings settings;
        Command command;
        int jobs;
        std::string input;
        Streams alone; // the sequential engine's
    };
    std::vector<Run> runs = {
        {RunSettings{.userWidth = 20,
                     .outputEncoding = OutputEncoding::Gb,
                     .paragraphModel = ParagraphModel::Fixed},
         Command::Format,
         2,
         mixedText(20000, 1),
         {}},
        {RunSettings{}, Command::Convert, 5, mixedText(20000, 2), {}},
        {RunSettings{.userWidth = 60,
                     .outputEncoding = OutputEncoding::Hz,
                     .paragraphModel = ParagraphModel::Variable},
         Command::Format,
         3,
         mixedText(20000, 3),
         {}},
    };
    // The sequential engine at the pieces' own layer (the run driver ends a Format output's last
    // line after both).
    for (Run& r : runs) {
        r.alone = runOf(r.settings, r.command, r.input, 1);
        ASSERT_TRUE(r.alone.ok);
    }
    // Each thread runs its job again and again while the others do theirs, so that the runs
    // overlap however the threads are scheduled.
    constexpr int kRounds = 6;
    std::vector<std::vector<Streams>> got(runs.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < static_cast<int>(runs.size()))
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round)
                got[i].push_back(
                    runOf(runs[i].settings, runs[i].command, runs[i].input, runs[i].jobs));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(got[i].size(), std::size_t{kRounds});
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(::testing::Message()
                         << "run " << i << " (-j " << runs[i].jobs << "), round " << round);
            EXPECT_TRUE(got[i][round].ok);
            EXPECT_TRUE(got[i][round].output == runs[i].alone.output);
            EXPECT_EQ(got[i][round].rejected, runs[i].alone.rejected);
        }
    }
}

TEST(JobCount, CpusOfACgroupQuota)
{
    struct Case {
        const char* cpuMax;
        int cpus; // 0: no quota
    };
    const Case cases[] = {
        {"max 100000", 0},   {"max 100000\n", 0},  {"200000 100000\n", 2}, {"150000 100000", 2},
        {"50000 100000", 1}, {"100000 100000", 1}, {"9900000 100000", 16}, {"", 0},
        {"garbage", 0},      {"0 100000", 0},      {"100000 0", 0},        {"-1 100000", 0},
    };
    for (const Case& c : cases) {
        const auto cpus = tesselin::jobs::cpusOfQuota(c.cpuMax);
        EXPECT_EQ(cpus.value_or(0), c.cpus) << '"' << c.cpuMax << '"';
    }
}

TEST(JobCount, TheLowestQuotaOfTheCgroupAndItsAncestors)
{
    tesselin::test::ScratchDir dir;
    const std::string root = dir.path();
    std::filesystem::create_directories(dir / "a/b/c");
    const auto quota = [&](const std::string& group, const char* line) {
        tesselin::test::writeFile(dir / (group + "/cpu.max"), line);
    };
    quota("a", "400000 100000\n");
    quota("a/b", "max 100000\n");
    quota("a/b/c", "300000 100000\n");
    EXPECT_EQ(tesselin::jobs::cgroupCpuLimit(root, "/a/b/c").value_or(0), 3);
    EXPECT_EQ(tesselin::jobs::cgroupCpuLimit(root, "/a/b").value_or(0), 4); // from a
    quota("a", "100000 100000\n");
    EXPECT_EQ(tesselin::jobs::cgroupCpuLimit(root, "/a/b/c").value_or(0), 1);
    EXPECT_FALSE(tesselin::jobs::cgroupCpuLimit(root, "/elsewhere").has_value());
}

TEST(JobCount, TheDefaultFollowsTheAffinity)
{
    // In a child, whose default is found after its affinity is set: two CPUs (or the one
    // there is) give as many jobs, and a run with the default starts no more threads.
    struct Outcome {
        int allowed = 0;
        int jobs = 0;
        int usable = 0;
        bool ok = false;
        int mostThreads = 0;
    };
    const auto outcome = tesselin::test::reportFromChild([] {
        Outcome o;
        cpu_set_t mine;
        CPU_ZERO(&mine);
        if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return o;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
            if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &two);
        }
        if (::sched_setaffinity(0, sizeof two, &two) != 0) return o;
        o.allowed = CPU_COUNT(&two);
        o.usable = tesselin::jobs::usableCpus();
        o.jobs = tesselin::resolveJobs(0);
        // The threads of the process while a run with the default job count goes on.
        std::atomic<bool> done{false};
        std::atomic<int> most{0};
        std::thread watcher([&] {
            while (!done.load()) {
                int n = 0;
                for ([[maybe_unused]] const auto& e :
                     std::filesystem::directory_iterator("/proc/self/task"))
                    ++n;
                most.store(std::max(most.load(), n - 1)); // not the watcher itself
            }
        });
        const std::string input = mixedText(60000, 4);
        o.ok = runOf(RunSettings{}, Command::Format, input, 0).ok;
        done.store(true);
        watcher.join();
        o.mostThreads = most.load();
        return o;
    });
    ASSERT_TRUE(outcome.has_value());
    ASSERT_GT(outcome->allowed, 0) << "the affinity could not be set";
    EXPECT_LE(outcome->usable, outcome->allowed);
    EXPECT_EQ(outcome->jobs, outcome->usable);
    EXPECT_TRUE(outcome->ok);
    EXPECT_LE(outcome->mostThreads, outcome->allowed);
}

// Appends `grown` to the input file at the first rejected byte the run writes: the run is then
// still reading the file, sequential or in pieces.
class GrowingOnFirstWrite final : public tesselin::ByteSink {
public:
    GrowingOnFirstWrite(std::string path, std::string grown)
        : path_(std::move(path)), grown_(std::move(grown))
    {
    }
    bool write(const char* data, std::size_t n) override
    {
        if (!grew_) {
            grew_ = true;
            std::ofstream out(path_, std::ios::binary | std::ios::app);
            out.write(grown_.data(), static_cast<std::streamsize>(grown_.size()));
        }
        bytes.append(data, n);
        return true;
    }
    std::string bytes;

private:
    std::string path_;
    std::string grown_;
    bool grew_ = false;
};

TEST(RunThreads, AFileThatGrowsWhileReadIsReadToItsFirstSize)
{
    tesselin::test::ScratchDir dir;
    // A rejected byte on the first line, then enough text for pieces side by side.
    const std::string input = "\x81 first\n\n" + mixedText(200000, 5);
    ASSERT_GT(input.size(), std::size_t{2} << 20);
    std::string grown;
    while (grown.size() < (std::size_t{1} << 20))
        grown += "grown while read\n\n";
    const RunSettings settings{.userWidth = 40,
                               .outputEncoding = OutputEncoding::Gb,
                               .paragraphModel = ParagraphModel::Fixed};
    const tesselin::MemoryRun expected = tesselin::convertBytes(settings, input, Command::Format);
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "-j " << jobs);
        const std::string in = dir / "in.txt";
        const std::string out = dir / "out.txt";
        tesselin::test::writeFile(in, input);
        GrowingOnFirstWrite rejected(in, grown);
        tesselin::RunOptions options;
        options.jobs = jobs;
        options.rejected = &rejected;
        const tesselin::RunReport report =
            tesselin::runConversion(settings, in.c_str(), out.c_str(), Command::Format, options);
        ASSERT_EQ(report.result, tesselin::kRunDone);
        ASSERT_EQ(std::filesystem::file_size(in), input.size() + grown.size()) << "no growth";
        EXPECT_TRUE(tesselin::test::readFile(out) == expected.output);
        EXPECT_EQ(rejected.bytes, expected.rejected);
    }
}

} // namespace
