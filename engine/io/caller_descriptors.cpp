#include "engine/io/caller_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>

namespace tesselin {

namespace {

// The descriptors open now as /proc/self/fd lists them, without the listing's own; false
// without /proc.
bool listFromProc(std::vector<int>& fds)
{
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return false;
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own) fds.push_back(static_cast<int>(fd));
    }
    ::closedir(listing);
    std::sort(fds.begin(), fds.end());
    return true;
}

// Descriptors asked about in one poll(2), which marks each closed one POLLNVAL without
// waiting.
constexpr int kPolledAtOnce = 4096;

// A limit of open files beyond any real one (containers raise the soft limit to 2^20): the
// descriptors above it are not asked about.
constexpr rlim_t kMostDescriptors = rlim_t{1} << 20;

// The same by asking each number below the limit of open files: the way without /proc, whose
// cost grows with the limit (some 20 µs a thousand).
void listByPolling(std::vector<int>& fds)
{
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
                fds.push_back(first + i);
        }
    }
}

} // namespace

CallerDescriptors CallerDescriptors::openNow()
{
    CallerDescriptors open;
    if (!listFromProc(open.fds_)) listByPolling(open.fds_);
    return open;
}

bool CallerDescriptors::contains(int fd) const
{
    return std::binary_search(fds_.begin(), fds_.end(), fd);
}

} // namespace tesselin
