/*
 * Counts the input bytes of a run and redraws a line with amount, rate and time left from a second
 * thread. input() wraps the raw source and starts that thread; the run's reads add to one atomic
 * counter, which tick() samples when the line is due. finish() and the destructor both go through
 * stop(), which sets a flag, wakes the thread and joins it.
 */
#include "cli/input_progress.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace tesselin::cli {

namespace {

std::string mebibytes(long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

} // namespace

long InputProgress::Counted::read(char* buf, std::size_t cap)
{
    const long n = raw_.read(buf, cap);
    if (n > 0) count_.fetch_add(n, std::memory_order_relaxed);
    return n;
}

bool InputProgress::Counted::rewind()
{
    count_.store(0, std::memory_order_relaxed); // detection reads the input again from its start
    return raw_.rewind();
}

long InputProgress::Counted::readAt(char* buf, std::size_t cap, long long offset)
{
    // positional() hands this object out only when the raw input has a positional source, so the
    // pointer is not null here.
    const long n = raw_.positional()->readAt(buf, cap, offset);
    if (n > 0) count_.fetch_add(n, std::memory_order_relaxed);
    return n;
}

InputProgress::InputProgress(RunFilter& inner, long long totalBytes)
    : inner_(inner), total_(totalBytes)
{
}

InputProgress::~InputProgress()
{
    stop();
}

ByteSource& InputProgress::input(ByteSource& raw)
{
    counted_.emplace(raw, read_);
    if (!ticker_.joinable()) {
        try {
            ticker_ = std::thread([this] { tick(); });
        } catch (const std::system_error&) {
            // No thread to spare: the run goes on without its progress line.
        }
    }
    return inner_.input(*counted_);
}

bool InputProgress::finish()
{
    const bool finished = inner_.finish();
    stop();
    return finished;
}

void InputProgress::tick()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, ProgressLine::kRedrawEvery, [this] { return stopping_; })) {
        if (!line_.due()) continue;
        const long long done = read_.load(std::memory_order_relaxed);
        const double rate = static_cast<double>(done) / line_.seconds(); // bytes a second
        std::string text = mebibytes(done);
        if (total_ > 0) text += " of " + mebibytes(total_);
        text += ", " + std::to_string(std::lround(rate / 1e6)) + " MB/s";
        // Until a byte is counted the rate is 0, which gives no time left.
        if (total_ > 0 && rate > 0)
            text += ", " + timeLeft(static_cast<double>(total_ - done) / rate) + " left";
        line_.show(text);
    }
    line_.clear();
}

void InputProgress::stop()
{
    {
        // Under the mutex the flag cannot change between tick()'s test of it and its wait, which
        // would lose the wake-up. A second call finds no thread to join.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

} // namespace tesselin::cli
