#include "engine/caller_descriptors.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/resource.h>

namespace tesselin {

namespace {

// Descriptors asked about in one poll(2), which marks each closed one POLLNVAL without
// waiting; it needs no /proc.
constexpr int kPolledAtOnce = 4096;

// A limit of open files beyond any real one (containers raise the soft limit to 2^20): the
// descriptors above it are not asked about.
constexpr rlim_t kMostDescriptors = rlim_t{1} << 20;

} // namespace

CallerDescriptors CallerDescriptors::openNow()
{
    CallerDescriptors open;
    rlimit limit{};
    rlim_t count = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) count = std::min(limit.rlim_cur, kMostDescriptors);
    const int total = static_cast<int>(count);
    // poll refuses more entries than the limit allows.
    const int batch = std::min(kPolledAtOnce, total);
    std::vector<pollfd> entries(static_cast<std::size_t>(batch));
    for (int first = 0; first < total; first += batch) {
        const int n = std::min(batch, total - first);
        for (int i = 0; i < n; ++i)
            entries[static_cast<std::size_t>(i)] = pollfd{first + i, 0, 0};
        int polled = -1;
        do {
            polled = ::poll(entries.data(), static_cast<nfds_t>(n), 0);
        } while (polled < 0 && errno == EINTR);
        if (polled < 0) continue; // not known to be open: not the caller's
        for (int i = 0; i < n; ++i) {
            if ((entries[static_cast<std::size_t>(i)].revents & POLLNVAL) == 0)
                open.fds_.push_back(first + i);
        }
    }
    return open;
}

bool CallerDescriptors::contains(int fd) const
{
    return std::binary_search(fds_.begin(), fds_.end(), fd);
}

} // namespace tesselin
