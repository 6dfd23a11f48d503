#include "cli/progress_line.h"

#include <cstdio>

#include "cli/messages.h"

namespace tesselin::cli {

ProgressLine::ProgressLine(std::size_t files, bool terminal) : files_(files), terminal_(terminal)
{
}

void ProgressLine::fileDone()
{
    ++done_;
    if (!terminal_ || done_ >= files_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kShowAfter || (shown_ && now - drawn_ < kRedrawEvery)) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(done_) / seconds;
    const double left = static_cast<double>(files_ - done_) / rate;
    std::fprintf(stderr, "\r%s: %zu of %zu files, %.0f files/s, %.0f s left\033[K", kProgram,
                 done_, files_, rate, left);
    std::fflush(stderr);
    shown_ = true;
    drawn_ = now;
}

void ProgressLine::clear()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace tesselin::cli
