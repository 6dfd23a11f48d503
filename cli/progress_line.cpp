/*
 * Draws and wipes one terminal line with a carriage return and an erase to the line's end, paced
 * by due(), and words the time left for it.
 */
#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"

namespace tesselin::cli {

bool ProgressLine::due() const
{
    if (!terminal_) return false;
    const Clock::time_point now = Clock::now();
    return now - start_ >= kShowAfter && (!shown_ || now - drawn_ >= kRedrawEvery);
}

void ProgressLine::show(const std::string& text)
{
    if (!due()) return;
    std::fprintf(stderr, "\r%s: %s\033[K", kProgram, text.c_str());
    std::fflush(stderr);
    shown_ = true;
    drawn_ = Clock::now();
}

void ProgressLine::clear()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // With shown_ false the next show() need not wait out kRedrawEvery.
    shown_ = false;
}

double ProgressLine::seconds() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

std::string timeLeft(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    // Rounded before the split, so 59.6 gives "1 min 0 s".
    const long s = std::lround(seconds);
    if (s < 60) return std::to_string(s) + " s";
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

} // namespace tesselin::cli
