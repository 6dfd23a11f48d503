#pragma once
// Where a run's bytes go: the output, the rejected bytes and the diagnostics.
// The engine never writes to the process's streams itself; front ends hand it sinks.

#include <cstddef>
#include <cstdio>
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

// Writes to a stdio stream, which buffers. Does not own the stream.
class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(const char* data, std::size_t n) override
    {
        return std::fwrite(data, 1, n, file_) == n;
    }

private:
    std::FILE* file_;
};

} // namespace tesselin
