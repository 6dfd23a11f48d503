#pragma once
// Where a run's bytes go: the output, the rejected bytes and the diagnostics.
// The engine never writes to the process's streams itself; front ends hand it sinks.

#include <cstddef>
#include <string>

namespace tesselin {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all n bytes; false when they could not all be written.
    virtual bool write(const char* data, std::size_t n) = 0;
};

// Collects the bytes in memory (tests, fuzzing, the in-memory entry).
class StringSink final : public ByteSink {
public:
    bool write(const char* data, std::size_t n) override
    {
        bytes.append(data, n);
        return true;
    }
    std::string bytes;
};

// Writes to an open file descriptor, retrying short writes and EINTR. Does not own the descriptor.
class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t n) override;
    int lastError() const { return lastError_; }

private:
    int fd_;
    int lastError_ = 0;
};

} // namespace tesselin
