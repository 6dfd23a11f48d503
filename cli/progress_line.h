#pragma once
// The progress of many files on standard error: one line, redrawn in place, with the files done,
// the rate and the time left. It shows only on a terminal and only once the work has taken two
// seconds; it is redrawn at most five times a second. Not thread-safe: callers hold a lock.

#include <chrono>
#include <cstddef>

namespace tesselin::cli {

class ProgressLine {
public:
    ProgressLine(std::size_t files, bool terminal);
    // One more file is done: the line is drawn when it is due.
    void fileDone();
    // Removes the line, so that a message or the summary starts at the left margin.
    void clear();

    static constexpr std::chrono::milliseconds kShowAfter{2000};
    static constexpr std::chrono::milliseconds kRedrawEvery{200};

private:
    using Clock = std::chrono::steady_clock;
    std::size_t files_;
    std::size_t done_ = 0;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
};

} // namespace tesselin::cli
