#pragma once
// The run's output: a large buffer in front of one ByteSink, or the sink's own memory when it
// lends it (LendingSink). Every LF written through it is stored as CR LF (or as LF when the
// front end asks for it); nothing else is changed. A failed write is remembered and ends the
// run with kRunFailed.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/io/byte_sink.h"
#include "engine/run_settings.h"
#include "engine/writer/word_bytes.h"

namespace tesselin {

class OutputBuffer {
public:
    OutputBuffer(ByteSink& sink, LineEnd lineEnd);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // One byte; an LF becomes the line end.
    void put(char c)
    {
        if (c == '\n') {
            putLineEnd();
            return;
        }
        if (pos_ == end_) makeRoom();
        *pos_++ = c;
    }

    // Bytes known to hold no LF (GB text, HZ escapes, words): copied as they are.
    void putRaw(std::string_view bytes)
    {
        if (static_cast<std::size_t>(end_ - pos_) < bytes.size()) {
            putRawSlow(bytes);
            return;
        }
        word_bytes::copy(pos_, bytes.data(), bytes.size());
        pos_ += bytes.size();
    }

    // Room for n <= kMaxReserve bytes without an LF, written by the caller, then committed.
    static constexpr std::size_t kMaxReserve = std::size_t{64} << 10;
    char* reserve(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - pos_) < n) makeRoom();
        return pos_;
    }
    void commit(std::size_t n) { pos_ += n; }

    // n copies of one byte that is not LF (indentation, runs of spaces). Most runs are short:
    // sixteen copies are stored at once and the position moves by n.
    void putRun(char c, std::size_t n)
    {
        if (n <= kShortRun && static_cast<std::size_t>(end_ - pos_) >= kShortRun) {
            std::memset(pos_, c, kShortRun);
            pos_ += n;
            return;
        }
        putRunSlow(c, n);
    }

    void putLineEnd()
    {
        if (end_ - pos_ < 2) makeRoom();
        // Both bytes stored, the CR kept only for CR LF line ends: no branch per line.
        pos_ = lineEndAt(pos_);
    }

    // The line end stored at `to`, in room reserved for two bytes; the byte after it.
    char* lineEndAt(char* to) const
    {
        to[0] = crlf_ ? '\r' : '\n';
        to[1] = '\n';
        return to + (crlf_ ? 2 : 1);
    }

    // Whether each LF is stored as CR LF, for callers that write line ends into a reservation.
    bool crlfLineEnds() const { return crlf_; }

    // Writes out what is held (or hands it to the lending sink); false once any write has
    // failed.
    bool flush();
    bool failed() const { return failed_; }
    // False when there was no memory for the buffer: nothing may be written then.
    bool ready() const { return lender_ != nullptr || data_ != nullptr; }

private:
    // flush(), and room again from a lending sink.
    void makeRoom();
    void takeRoom();
    void putRawSlow(std::string_view bytes);
    void putRunSlow(char c, std::size_t n);
    void poisonFreeRoom();
    static constexpr std::size_t kShortRun = 16;
    static constexpr char kPoison = '\xFF';
    static constexpr std::size_t kBufferSize = std::size_t{256} << 10;
    // What a full buffer writes at a time: a multiple of this (the bytes after the last whole
    // block stay for the next write), so that kMaxReserve bytes are free after it.
    static constexpr std::size_t kBlock = std::size_t{64} << 10;
    static_assert(kBufferSize - kBlock >= kMaxReserve);
    static_assert(kMaxReserve <= LendingSink::kMinRoom);

    ByteSink& sink_;
    LendingSink* const lender_;
    bool crlf_;
    bool failed_ = false;
    std::unique_ptr<char[]> data_;
    char* base_ = nullptr;           // the buffer, or the room lent
    unsigned long long written_ = 0; // bytes written to the sink
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

} // namespace tesselin
