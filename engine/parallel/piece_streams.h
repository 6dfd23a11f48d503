#pragma once
// The sources and sinks a parallel run puts in front of its own (engine/parallel/parallel_run.h):
// the input resumed after bytes read ahead, the detection alone, the rest of a source read by
// offset, and the bytes a piece rejects.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/io/byte_sink.h"
#include "engine/io/text_input.h"
#include "engine/parallel/page_bytes.h"

namespace tesselin::pieces {

// The bytes already read from a source, then the rest of it. A rewind reads the source again
// from its first byte. Read by offset too when restByOffset reads the rest so, from the rest's
// first byte after the head (until a rewind).
class ResumedSource final : public ByteSource, public PositionalSource {
public:
    ResumedSource(std::string_view head, ByteSource& rest, bool restEnded,
                  PositionalSource* restByOffset = nullptr)
        : head_(head), whole_(head), rest_(rest), restEnded_(restEnded), restByOffset_(restByOffset)
    {
    }
    PositionalSource* positional() override { return restByOffset_ != nullptr ? this : nullptr; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        const auto headBytes = static_cast<long long>(whole_.size());
        if (offset >= headBytes) return restByOffset_->readAt(buf, cap, offset - headBytes);
        const std::size_t k = std::min(cap, static_cast<std::size_t>(headBytes - offset));
        std::memcpy(buf, whole_.data() + offset, k);
        return static_cast<long>(k);
    }
    long read(char* buf, std::size_t cap) override
    {
        if (!head_.empty()) {
            const std::size_t k = std::min(cap, head_.size());
            std::memcpy(buf, head_.data(), k);
            head_.remove_prefix(k);
            return static_cast<long>(k);
        }
        return restEnded_ ? 0 : rest_.read(buf, cap);
    }
    bool rewind() override
    {
        head_ = {};
        restEnded_ = false;
        restByOffset_ = nullptr; // its offsets no longer follow the head
        return rest_.rewind();
    }

private:
    std::string_view head_;
    std::string_view whole_;
    ByteSource& rest_;
    bool restEnded_;
    PositionalSource* restByOffset_;
};

// The detection alone: the source as it is until the detection decides and asks for the input
// again; that rewind is done on the source, and the probe then ends, so that nothing is converted.
class DetectionProbe final : public ByteSource {
public:
    explicit DetectionProbe(ByteSource& source) : source_(source) {}
    long read(char* buf, std::size_t cap) override { return decided_ ? 0 : source_.read(buf, cap); }
    bool rewind() override
    {
        decided_ = true;
        return source_.rewind();
    }
    bool decided() const { return decided_; }

private:
    ByteSource& source_;
    bool decided_ = false;
};

// The rest of a source read by offset, from an offset on, as a sequential source; and by
// offset from there.
class OffsetSource final : public ByteSource, public PositionalSource {
public:
    OffsetSource(PositionalSource& source, long long offset)
        : source_(source), start_(offset), offset_(offset)
    {
    }
    long read(char* buf, std::size_t cap) override
    {
        const long got = source_.readAt(buf, cap, offset_);
        if (got > 0) offset_ += got;
        return got;
    }
    bool rewind() override { return false; } // the rest of a run after its detection
    PositionalSource* positional() override { return this; }
    long readAt(char* buf, std::size_t cap, long long offset) override
    {
        return source_.readAt(buf, cap, start_ + offset);
    }

private:
    PositionalSource& source_;
    const long long start_;
    long long offset_;
};

// Appends to bytes it does not own, growing them by a quarter at a time, in whole pages.
class AppendSink final : public ByteSink {
public:
    explicit AppendSink(Bytes& bytes) : bytes_(bytes) {}
    bool write(const char* data, std::size_t n) override
    {
        if (bytes_.capacity() - bytes_.size() < n)
            reserveWholePages(
                bytes_, std::max(bytes_.size() + n, bytes_.capacity() + bytes_.capacity() / 4));
        bytes_.insert(bytes_.end(), data, data + n);
        return true;
    }

private:
    Bytes& bytes_;
};

} // namespace tesselin::pieces
