#pragma once
// The sources and sinks a parallel run puts in front of its own (engine/parallel_run.h): the
// input resumed after bytes read ahead, the detection alone, the rest of a source read by offset,
// and the bytes a piece rejects.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/byte_sink.h"
#include "engine/page_bytes.h"
#include "engine/text_input.h"

namespace tesselin::pieces {

// The bytes already read from a source, then the rest of it. A rewind reads the source again
// from its first byte.
class ResumedSource final : public ByteSource {
public:
    ResumedSource(std::string_view head, ByteSource& rest, bool restEnded)
        : head_(head), rest_(rest), restEnded_(restEnded)
    {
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
        return rest_.rewind();
    }

private:
    std::string_view head_;
    ByteSource& rest_;
    bool restEnded_;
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

// The rest of a source read by offset, from an offset on, as a sequential source.
class OffsetSource final : public ByteSource {
public:
    OffsetSource(PositionalSource& source, long long offset) : source_(source), offset_(offset) {}
    long read(char* buf, std::size_t cap) override
    {
        const long got = source_.readAt(buf, cap, offset_);
        if (got > 0) offset_ += got;
        return got;
    }
    bool rewind() override { return false; } // the rest of a run after its detection

private:
    PositionalSource& source_;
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
