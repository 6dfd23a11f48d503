#pragma once
// The run's input, read as text: each CR LF reaches the scanner as LF, and the first 0x1A ends
// the input, also on the second read after a rewind. Every other byte, NUL included, passes.

#include <atomic>
#include <cstddef>
#include <string_view>

namespace tesselin {

// The readers put the bytes they read at multiples of this where they can: the kernel copies a
// file's bytes to an address off a cache line's start at a third of the speed.
constexpr std::size_t kReadAlign = 64;

// The raw bytes of the input read at any offset from the first byte of the run, by several
// threads at once: a run on all cores reads its pieces side by side through it.
class PositionalSource {
public:
    virtual ~PositionalSource() = default;
    // Up to cap bytes from offset into buf: the count (it may be fewer than cap before the end),
    // 0 at the end, -1 on a read error. Safe to call from several threads at once.
    virtual long readAt(char* buf, std::size_t cap, long long offset) = 0;
};

// Raw bytes of the input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to cap bytes into buf: the count, 0 at the end, -1 on a read error.
    virtual long read(char* buf, std::size_t cap) = 0;
    // Back to the first byte; false when that is impossible.
    virtual bool rewind() = 0;
    // The same bytes by offset, when the source can read them so (a regular file, memory);
    // nullptr otherwise.
    virtual PositionalSource* positional() { return nullptr; }
};

class MemorySource final : public ByteSource, public PositionalSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    long read(char* buf, std::size_t cap) override;
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }
    PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override;

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// read(2) on a descriptor it does not own. A rewind goes back to the offset at which the run
// began (the input is what the descriptor delivers from there). A descriptor that cannot be
// rewound (a pipe, a FIFO, a character device, a socket) is spooled when the run may rewind:
// what is read before the first rewind is copied to an unnamed temporary file, read again after
// it, and then the descriptor goes on where it stopped. A regular file may also be read by
// offset (pread(2)), when byOffset: that leaves the descriptor's own offset alone, which matters
// only to whoever shares the descriptor.
class FdSource final : public ByteSource, public PositionalSource {
public:
    explicit FdSource(int fd, bool mayRewind = true, bool byOffset = false);
    ~FdSource() override;
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;
    long read(char* buf, std::size_t cap) override;
    bool rewind() override;
    PositionalSource* positional() override { return byOffset_ ? this : nullptr; }
    long readAt(char* buf, std::size_t cap, long long offset) override;
    int lastError() const { return lastError_.load(); }

private:
    long readFd(char* buf, std::size_t cap);
    bool spool(const char* data, std::size_t n);

    int fd_;
    long long start_ = -1;          // the offset to rewind to; -1 when the descriptor cannot seek
    bool spooling_ = false;         // copying what is read to spool_
    int spool_ = -1;                // the copy, once something was copied
    bool replaying_ = false;        // reading the copy again after the rewind
    bool ended_ = false;            // a descriptor that cannot seek came to its end
    bool byOffset_ = false;         // a regular file, whose bytes are read by offset too
    std::atomic<int> lastError_{0}; // also set by readAt on any thread
};

// Drops every CR that is directly followed by LF within buf[0, n), in place; returns the new
// length. Raw bytes that hold no 0x1A and end at an LF or at the input's end become the text
// TextInput reads from them.
std::size_t dropCrBeforeLf(char* buf, std::size_t n);

class TextInput {
public:
    explicit TextInput(ByteSource& source) : source_(source) {}

    // Up to cap (at least 2) bytes of text into buf: the count, 0 at the end, -1 on an error.
    long read(char* buf, std::size_t cap);
    bool rewind();

    // The source's bytes by offset, when it can read them so; nullptr otherwise.
    PositionalSource* positional() { return source_.positional(); }
    // The offset in the source just past the last byte read returned. A text byte `back` bytes
    // before that end is at sourceEnd() - back there when no CR was dropped between them (no LF
    // follows it among the bytes read).
    long long sourceEnd() const { return sourceEnd_; }

private:
    ByteSource& source_;
    bool pendingCr_ = false;    // a CR ended the last piece; the next byte decides whether it stays
    bool ended_ = false;        // 0x1A or the end of the source was reached
    long long sourceBytes_ = 0; // bytes read from the source since its first byte
    long long sourceEnd_ = 0;   // see sourceEnd()
};

} // namespace tesselin
