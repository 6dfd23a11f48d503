#pragma once
// The descriptors that are the caller's to name. An output path that names one of the
// process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written to descriptor N
// only when N is one of them. A front end records the descriptors it inherited, first thing
// at start, before it opens anything, and gives them to every run: a descriptor that it or the
// run opened (the output's own temporary file) is then never taken for the caller's.

#include <vector>

namespace tesselin {

class CallerDescriptors {
public:
    // The descriptors open now (without /proc, those below the limit of open files).
    static CallerDescriptors openNow();
    bool contains(int fd) const;

private:
    std::vector<int> fds_; // ascending
};

} // namespace tesselin
