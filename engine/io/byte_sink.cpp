/*
 * Moves bytes to a file descriptor, directly or through a buffer that gathers small writes.
 * BufferedSink passes its bytes to the sink beneath it, and its owner must call flush() for the
 * last ones. FdSink repeats short writes until the kernel has taken everything, after reserving
 * room when asked to.
 */
#include "engine/io/byte_sink.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tesselin {

void FdSink::reserveFor(std::size_t n)
{
    if (!reserving_ || written_ + n <= reserved_) return;
    // Doubling keeps the calls few: 1 MiB in total reserves to 2 MiB, while 100 MiB reserves to
    // 164 MiB, held by kMostAhead.
    const unsigned long long wanted = 2 * (written_ + n);
    const unsigned long long to = std::min(wanted, written_ + n + kMostAhead);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                    static_cast<off_t>(to - reserved_)) != 0) {
        reserving_ = false; // not here: a file system without it, or no room (the writes tell)
        return;
    }
    reserved_ = to;
}

bool FdSink::write(const char* data, std::size_t n)
{
    reserveFor(n);
    written_ += n;
    while (n > 0) {
        const ssize_t put = ::write(fd_, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool FdSink::writePieces(const iovec* pieces, int count)
{
    if (reserving_) {
        std::size_t n = 0;
        for (int i = 0; i < count; ++i)
            n += pieces[i].iov_len;
        reserveFor(n);
        written_ += n;
    }
    // The pieces are copied in batches because a short write changes the entries, and the caller's
    // array is const.
    constexpr int kMost = 64;
    iovec left[kMost];
    while (count > 0) {
        const int n = count < kMost ? count : kMost;
        for (int i = 0; i < n; ++i)
            left[i] = pieces[i];
        int first = 0;
        while (first < n) {
            const ssize_t put = ::writev(fd_, left + first, n - first);
            if (put < 0) {
                if (errno == EINTR) continue;
                lastError_ = errno;
                return false;
            }
            auto done = static_cast<std::size_t>(put);
            // If pieces of 10, 20 and 30 bytes got 25 written, the first is skipped and the second
            // resumes at its byte 15 with 5 left.
            while (first < n && done >= left[first].iov_len) {
                done -= left[first].iov_len;
                ++first;
            }
            if (first < n) {
                left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
                left[first].iov_len -= done;
            }
        }
        pieces += n;
        count -= n;
    }
    return true;
}

bool BufferedSink::write(const char* data, std::size_t n)
{
    if (failed_) return false;
    if (buffer_.size() + n > kCapacity && !flush()) return false;
    // The buffer is empty here, since anything in it would have forced the flush above, so writing
    // past it keeps the order.
    if (n >= kCapacity) {
        failed_ = !to_.write(data, n);
        return !failed_;
    }
    buffer_.append(data, n);
    return true;
}

bool BufferedSink::flush()
{
    if (!failed_ && !buffer_.empty()) failed_ = !to_.write(buffer_.data(), buffer_.size());
    // Emptied after a failure too; failed_ stays set and makes later calls return false.
    buffer_.clear();
    return !failed_;
}

} // namespace tesselin
