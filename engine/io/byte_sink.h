#pragma once
// Where a run's bytes go: the output, the rejected bytes and the diagnostics.
// The engine never writes to the process's streams itself; front ends hand it sinks.

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/uio.h>

namespace tesselin {

class LendingSink;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all n bytes; false when they could not all be written.
    virtual bool write(const char* data, std::size_t n) = 0;
    // Writes the bytes of count pieces in order, as write() of each would.
    virtual bool writePieces(const iovec* pieces, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!write(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len))
                return false;
        }
        return true;
    }
    // The same sink when it can also lend the writer its own memory (below); nullptr otherwise.
    virtual LendingSink* lending() { return nullptr; }
};

// A sink that keeps the bytes in memory of its own and lends that memory to the run's output
// buffer, which writes into it in place instead of copying from a buffer of its own.
class LendingSink : public ByteSink {
public:
    // Room of at least kMinRoom bytes that stays the writer's until the next call of room() or
    // filled(). Throws std::bad_alloc when there is no memory for it.
    static constexpr std::size_t kMinRoom = std::size_t{64} << 10;
    struct Room {
        char* data;
        std::size_t size;
    };
    virtual Room room() = 0;
    // The first n bytes of the room lent last are the next bytes written; the room is the
    // sink's again.
    virtual void filled(std::size_t n) = 0;
    LendingSink* lending() override { return this; }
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
    // One writev(2) for them all, retried from where a short write stopped.
    bool writePieces(const iovec* pieces, int count) override;
    int lastError() const { return lastError_; }
    // For a new file that the run made, written from its start: its blocks are reserved ahead
    // of the writes (fallocate(2) keeping the size, each time twice what is written, at most
    // kMostAhead more), so that the file system fills blocks it has instead of finding one for
    // each page. The owner gives back what is left beyond the end. Where the file system cannot,
    // the writes go on without.
    void reserveAhead() { reserving_ = true; }
    static constexpr unsigned long long kMostAhead = 64ULL << 20;

private:
    void reserveFor(std::size_t n);

    int fd_;
    int lastError_ = 0;
    bool reserving_ = false;
    unsigned long long written_ = 0;
    unsigned long long reserved_ = 0;
};

// Counts the bytes and passes them on, or drops them when there is nowhere to pass them.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteSink* to) : to_(to) {}
    bool write(const char* data, std::size_t n) override
    {
        count_ += n;
        return to_ == nullptr || to_->write(data, n);
    }
    unsigned long long count() const { return count_; }

private:
    ByteSink* to_;
    unsigned long long count_ = 0;
};

// Gathers small writes (rejected bytes come a few at a time) into large ones. After a failed
// write it writes nothing more and stays failed.
class BufferedSink final : public ByteSink {
public:
    explicit BufferedSink(ByteSink& to) : to_(to) {}
    bool write(const char* data, std::size_t n) override;
    bool flush();
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kCapacity = std::size_t{64} << 10;
    ByteSink& to_;
    std::string buffer_;
    bool failed_ = false;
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
