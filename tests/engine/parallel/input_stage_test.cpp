// A front end's input stage: the run reads its raw input through the stage, whose pieces a
// parallel run converts on its own threads, and the result is the sequential run's over the
// converted bytes, also with another run beside it. The stage learns in input order what the
// run has read, so where the input stops is the same at every job count; a stop fails the run.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "tests/engine/test_bytes.h"

namespace {

using tesselin::ByteSink;
using tesselin::ByteSource;
using tesselin::Command;
using tesselin::InputStage;
using tesselin::RunSettings;
using tesselin::StringSink;

// The change the stage makes: each '@' becomes the GB character B0A1; a '#' stops the input
// after the bytes before it. Pieces are cut after an LF.
void change(std::string_view raw, std::string& to)
{
    for (const char c : raw) {
        if (c == '#') return;
        if (c == '@') {
            to += "\xB0\xA1";
        } else {
            to += c;
        }
    }
}

std::string changed(std::string_view raw)
{
    std::string to;
    change(raw, to);
    return to;
}

class ChangingStage final : public InputStage {
public:
    std::unique_ptr<InputStage::Piece> newPiece() const override
    {
        return std::make_unique<InputStage::Piece>();
    }
    bool cutsPieces() const override { return true; }
    std::size_t lastCut(std::string_view raw) const override
    {
        const std::size_t lf = raw.rfind('\n');
        return lf == std::string_view::npos ? 0 : lf + 1;
    }
    void convert(std::string_view raw, bool /*first*/, bool /*last*/,
                 InputStage::Piece& piece) const override
    {
        change(raw, piece.text);
        piece.stops = raw.find('#') != std::string_view::npos;
    }
    void handedOn(InputStage::Piece& piece, std::size_t bytes) override
    {
        if (bytes < piece.text.size()) return;
        ++pieces_;
        read_ += bytes;
        if (piece.stops && !stoppedAfter_) stoppedAfter_ = read_;
    }
    void restart() override
    {
        read_ = 0;
        pieces_ = 0;
        stoppedAfter_.reset();
    }

    // The bytes of whole pieces read, and where the input stopped.
    std::size_t read() const { return read_; }
    std::optional<std::size_t> stoppedAfter() const { return stoppedAfter_; }
    long pieces() const { return pieces_; }

private:
    std::size_t read_ = 0;
    long pieces_ = 0;
    std::optional<std::size_t> stoppedAfter_;
};

class ChangingFilter final : public tesselin::RunFilter {
public:
    ByteSource& input(ByteSource& raw) override { return raw; }
    ByteSink& output(ByteSink& raw) override { return raw; }
    bool finish() override { return true; }
    InputStage* inputStage() override { return &stage_; }
    const ChangingStage& stage() const { return stage_; }

private:
    ChangingStage stage_;
};

std::string mixedText(std::size_t lines, unsigned seed)
{
    return tesselin::test::linesOfWords(
        {"@@", "\xD6\xD0\xCE\xC4", "abc", "a", "@", "~{"}, lines, seed);
}

struct StagedRun {
    tesselin::RunReport report;
    std::string output;
    long pieces = 0;
    std::size_t read = 0;
    std::optional<std::size_t> stoppedAfter;
};

StagedRun runThrough(const RunSettings& settings, const std::string& input, Command command,
                     int jobs)
{
    ChangingFilter filter;
    tesselin::RunOptions options;
    options.jobs = jobs;
    options.filter = &filter;
    tesselin::MemorySource source(input);
    StringSink output;
    StagedRun run;
    run.report = tesselin::convertStream(settings, source, output, command, options);
    run.output = output.bytes;
    run.pieces = filter.stage().pieces();
    run.read = filter.stage().read();
    run.stoppedAfter = filter.stage().stoppedAfter();
    return run;
}

TEST(InputStage, TheRunReadsWhatTheStageMakesAtEveryJobCount)
{
    const std::string large = mixedText(300000, 1); // pieces side by side
    const std::string small = mixedText(200, 2);    // one stream
    ASSERT_GT(large.size(), std::size_t{3} << 20);
    struct Job {
        RunSettings settings;
        Command command;
    };
    const Job jobs[] = {{RunSettings{}, Command::Convert},
                        {RunSettings{.userWidth = 30}, Command::Format}};
    for (const Job& job : jobs) {
        for (const std::string* input : {&large, &small}) {
            const tesselin::MemoryRun alone =
                tesselin::convertBytes(job.settings, changed(*input), job.command);
            for (const int threads : {1, 2, 8}) {
                SCOPED_TRACE(::testing::Message()
                             << "command " << static_cast<int>(job.command) << ", " << input->size()
                             << " bytes, -j " << threads);
                const StagedRun run = runThrough(job.settings, *input, job.command, threads);
                ASSERT_EQ(run.report.result, tesselin::kRunDone);
                EXPECT_TRUE(run.output == alone.output);
                // Every piece reached the stage's account, the whole input in order.
                EXPECT_EQ(run.read, changed(*input).size());
                EXPECT_GE(run.pieces, input == &large ? 20 : 1);
                EXPECT_FALSE(run.stoppedAfter.has_value());
            }
        }
    }
}

TEST(InputStage, TheEarliestStopFailsTheRunAtEveryJobCount)
{
    std::string input = mixedText(300000, 3);
    // Two stops: the first, well into the input, is the one every job count meets.
    const std::size_t first = input.find('\n', input.size() * 3 / 5) + 1;
    input.insert(first, "ab#cd\n");
    input.insert(input.find('\n', input.size() * 4 / 5) + 1, "#\n");
    // The run read every piece before the one with the first '#', and that piece up to it.
    const std::size_t beforeStop = changed(input.substr(0, first + 2)).size();
    for (const int threads : {1, 2, 8}) {
        SCOPED_TRACE(::testing::Message() << "-j " << threads);
        const StagedRun run = runThrough(RunSettings{}, input, Command::Format, threads);
        EXPECT_EQ(run.report.result, tesselin::kRunFailed);
        EXPECT_EQ(run.stoppedAfter, beforeStop);
    }
}

TEST(InputStage, TwoRunsAtOnceWithOtherJobCountsGiveWhatEachGivesAlone)
{
    struct Job {
        RunSettings settings;
        Command command;
        int jobs;
        std::string input;
        std::string alone;
    };
    std::vector<Job> jobs = {
        {RunSettings{.userWidth = 40}, Command::Format, 2, mixedText(300000, 4), {}},
        {RunSettings{}, Command::Convert, 5, mixedText(300000, 5), {}}};
    for (Job& job : jobs)
        job.alone = tesselin::convertBytes(job.settings, changed(job.input), job.command).output;
    // Each thread runs its job again and again while the other does its own.
    constexpr int kRounds = 3;
    std::vector<std::vector<StagedRun>> got(jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
                got[i].push_back(
                    runThrough(jobs[i].settings, jobs[i].input, jobs[i].command, jobs[i].jobs));
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (const StagedRun& run : got[i]) {
            SCOPED_TRACE(::testing::Message() << "run " << i << " (-j " << jobs[i].jobs << ")");
            EXPECT_EQ(run.report.result, tesselin::kRunDone);
            EXPECT_TRUE(run.output == jobs[i].alone);
            EXPECT_EQ(run.read, changed(jobs[i].input).size());
        }
    }
}

} // namespace
