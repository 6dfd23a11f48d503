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

bool BufferedSink::write(const char* data, std::size_t n)
{
    if (failed_) return false;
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
