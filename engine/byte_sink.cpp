/*
 * Pushes bytes to a file descriptor, or gathers them in front of another sink. FdSink loops until
 * the kernel has taken everything. BufferedSink passes its bytes on only when room runs out or
 * flush() is called, so the last ones need a final flush(); once failed_ is set, each later write
 * is refused.
 */
#include "engine/byte_sink.h"

#include <cerrno>

#include <unistd.h>

namespace tesselin {

bool FdSink::write(const char* data, std::size_t n)
{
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
    constexpr int kMost = 64;
    // A copy, since a short write changes the entries and the caller's are const.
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
            // Pieces of 10 and 20 bytes with 15 written: the first is passed, the second loses 5.
            // The >= also passes empty pieces, which would otherwise loop forever.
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
    // Flushing first keeps the order: a large write below bypasses the buffer, which is empty by
    // then.
    if (buffer_.size() + n > kCapacity && !flush()) return false;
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
    buffer_.clear();
    return !failed_;
}

} // namespace tesselin
