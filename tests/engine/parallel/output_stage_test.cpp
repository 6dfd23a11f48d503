// A front end's output stage: the pieces of a parallel run go through it on the run's threads,
// what the run scans as one stream goes through the filter's sink, and the output is the same
// as the sink's over the sequential output. A failing stage fails the run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "tests/engine/test_bytes.h"

namespace {

using tesselin::ByteSink;
using tesselin::ByteSource;
using tesselin::Command;
using tesselin::LineEnd;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;
using tesselin::RunSettings;
using tesselin::StringSink;

// The change both ways make: every byte from 0x80 doubled, every 'a' made 'A'; it keeps no
// state, so piece by piece and as one stream give the same bytes.
void change(std::string_view bytes, std::string& to)
{
    for (const char c : bytes) {
        to += c == 'a' ? 'A' : c;
        if (static_cast<unsigned char>(c) >= 0x80) to += c;
    }
}

class ChangingSink final : public ByteSink {
public:
    explicit ChangingSink(ByteSink& raw) : raw_(raw) {}
    bool write(const char* data, std::size_t n) override
    {
        std::string changed;
        change({data, n}, changed);
        return raw_.write(changed.data(), changed.size());
    }

private:
    ByteSink& raw_;
};

class ChangingStage final : public tesselin::OutputStage {
public:
    explicit ChangingStage(long failAt) : failAt_(failAt) {}
    bool convert(std::string_view bytes, std::string& to) const override
    {
        if (calls_.fetch_add(1) == failAt_) return false;
        change(bytes, to);
        return true;
    }
    long calls() const { return calls_.load(); }

private:
    long failAt_;
    mutable std::atomic<long> calls_{0};
};

class ChangingFilter final : public tesselin::RunFilter {
public:
    explicit ChangingFilter(long stageFailsAt = -1) : stage_(stageFailsAt) {}
    ByteSource& input(ByteSource& raw) override { return raw; }
    ByteSink& output(ByteSink& raw) override
    {
        sink_.emplace(raw);
        return *sink_;
    }
    bool finish() override { return true; }
    const tesselin::OutputStage* outputStage() const override { return &stage_; }
    long stageCalls() const { return stage_.calls(); }

private:
    ChangingStage stage_;
    std::optional<ChangingSink> sink_;
};

std::string mixedText(std::size_t lines, unsigned seed)
{
    return tesselin::test::linesOfWords(
        {"\xD6\xD0\xCE\xC4", "\xB0\xA1", "abc", "a", "word", "~{"}, lines, seed);
}

TEST(OutputStage, PiecesGoThroughTheStageAndTheOutputIsTheSinks)
{
    const std::string large = mixedText(300000, 1); // pieces side by side
    const std::string small = mixedText(200, 2);    // one stream, through the sink only
    ASSERT_GT(large.size(), std::size_t{3} << 20);
    struct Job {
        RunSettings settings;
        Command command;
    };
    const Job jobs[] = {{RunSettings{}, Command::Convert},
                        {RunSettings{.userWidth = 30,
                                     .outputEncoding = OutputEncoding::Gb,
                                     .paragraphModel = ParagraphModel::Fixed},
                         Command::Format},
                        {RunSettings{.userWidth = 72,
                                     .outputEncoding = OutputEncoding::Hz,
                                     .paragraphModel = ParagraphModel::Variable},
                         Command::Format}};
    for (const Job& job : jobs) {
        for (const std::string* input : {&large, &small}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(::testing::Message() << "command " << job.command << ", "
                                                  << input->size() << " bytes, -j " << threads);
                const tesselin::MemoryRun alone =
                    tesselin::convertBytes(job.settings, *input, job.command);
                std::string expected;
                change(alone.output, expected);
                ChangingFilter filter;
                tesselin::RunOptions options;
                options.jobs = threads;
                options.filter = &filter;
                tesselin::MemorySource source(*input);
                StringSink output;
                const tesselin::RunReport report =
                    tesselin::convertStream(job.settings, source, output, job.command, options);
                ASSERT_EQ(report.result, tesselin::kRunDone);
                EXPECT_TRUE(output.bytes == expected);
                // Pieces side by side go through the stage; one stream never does.
                if (threads > 1 && input == &large) {
                    EXPECT_GT(filter.stageCalls(), 4);
                } else {
                    EXPECT_EQ(filter.stageCalls(), 0);
                }
            }
        }
    }
}

TEST(OutputStage, AFailingStageFailsTheRun)
{
    const std::string input = mixedText(300000, 3);
    ChangingFilter filter(5); // the sixth piece's stage fails
    tesselin::RunOptions options;
    options.jobs = 4;
    options.filter = &filter;
    tesselin::MemorySource source(input);
    StringSink output;
    const tesselin::RunReport report =
        tesselin::convertStream(RunSettings{}, source, output, Command::Convert, options);
    EXPECT_EQ(report.result, tesselin::kRunFailed);
    const tesselin::MemoryRun alone =
        tesselin::convertBytes(RunSettings{}, input, Command::Convert);
    std::string whole;
    change(alone.output, whole);
    EXPECT_LT(output.bytes.size(), whole.size());
    EXPECT_EQ(whole.compare(0, output.bytes.size(), output.bytes), 0);
}

// The first piece's stage waits for a piece's stage on another thread: it comes only when the
// run's other threads take pieces while one is busy.
class MeetingStage final : public tesselin::OutputStage {
public:
    bool convert(std::string_view bytes, std::string& to) const override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::thread::id me = std::this_thread::get_id();
        if (!first_) {
            first_ = me;
            met_ = arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return met_; });
        } else if (*first_ != me && !met_) {
            met_ = true;
            arrived_.notify_all();
        }
        to.append(bytes);
        return true;
    }
    bool met() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return met_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    mutable std::optional<std::thread::id> first_;
    mutable bool met_ = false;
};

class MeetingFilter final : public tesselin::RunFilter {
public:
    ByteSource& input(ByteSource& raw) override { return raw; }
    ByteSink& output(ByteSink& raw) override { return raw; }
    bool finish() override { return true; }
    const tesselin::OutputStage* outputStage() const override { return &stage_; }
    bool met() const { return stage_.met(); }

private:
    MeetingStage stage_;
};

TEST(OutputStage, ThePiecesAreConvertedOnMoreThanOneThread)
{
    // Whatever the cores: two threads of the run's, one waiting in its piece, the other taking
    // the next. (A thread of the run that cannot take the tasks of others leaves every piece to
    // one thread, and the wait ends after 20 s without a meeting.)
    const std::string input = mixedText(300000, 4);
    for (const Command command : {Command::Convert, Command::Format}) {
        SCOPED_TRACE(command);
        MeetingFilter filter;
        tesselin::RunOptions options;
        options.jobs = 2;
        options.filter = &filter;
        tesselin::MemorySource source(input);
        StringSink output;
        const tesselin::RunReport report =
            tesselin::convertStream(RunSettings{}, source, output, command, options);
        EXPECT_EQ(report.result, tesselin::kRunDone);
        EXPECT_TRUE(filter.met()) << "every piece was converted on one thread";
        EXPECT_TRUE(output.bytes == tesselin::convertBytes(RunSettings{}, input, command).output);
    }
}

} // namespace
