#pragma once
// One progress line on standard error, redrawn in place. It shows only on a terminal and only
// once the work has taken two seconds; it is redrawn at most five times a second. Not
// thread-safe: callers hold a lock.

#include <chrono>
#include <string>

namespace tesselin::cli {

class ProgressLine {
public:
    explicit ProgressLine(bool terminal) : terminal_(terminal) {}
    // True when a line drawn now would be shown.
    bool due() const;
    // Draws "tesselin-cli: text" in place of the line before; nothing when not due.
    void show(const std::string& text);
    // Removes the line, so that a message or the summary starts at the left margin.
    void clear();
    // Seconds since the work began.
    double seconds() const;

    static constexpr std::chrono::milliseconds kShowAfter{2000};
    static constexpr std::chrono::milliseconds kRedrawEvery{200};

private:
    using Clock = std::chrono::steady_clock;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
};

// "12 s", "3 min 5 s": the time left at a rate, for the line.
std::string timeLeft(double seconds);

} // namespace tesselin::cli
