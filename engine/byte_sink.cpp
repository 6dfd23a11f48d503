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

} // namespace tesselin
