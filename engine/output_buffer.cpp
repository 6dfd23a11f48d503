/*
 * Gathers output in one block of kBufferSize bytes and hands it to the sink when a slow path finds
 * it full or flush() is called. The first failed write sets failed_, which later flushes keep
 * reporting.
 */
#include "engine/output_buffer.h"

#include <algorithm>
#include <new>

namespace tesselin {

OutputBuffer::OutputBuffer(ByteSink& sink, LineEnd lineEnd)
    : sink_(sink), crlf_(lineEnd == LineEnd::CrLf), data_(new (std::nothrow) char[kBufferSize]),
      pos_(data_.get()), end_(data_ ? data_.get() + kBufferSize : nullptr)
{
}

bool OutputBuffer::flush()
{
    const std::size_t n = static_cast<std::size_t>(pos_ - data_.get());
    // Rewound whether or not the write succeeds, so that after a failed write the slow loops still
    // find room and come to an end.
    pos_ = data_.get();
    // After a failure the rest of the run's output is dropped: the run's result is kRunFailed.
    if (n > 0 && !failed_ && !sink_.write(data_.get(), n)) failed_ = true;
    return !failed_;
}

void OutputBuffer::putRawSlow(std::string_view bytes)
{
    while (!bytes.empty()) {
        // The result can be ignored here, since failed_ keeps it for the next flush().
        if (pos_ == end_) flush();
        const std::size_t k = std::min(bytes.size(), static_cast<std::size_t>(end_ - pos_));
        std::memcpy(pos_, bytes.data(), k);
        pos_ += k;
        bytes.remove_prefix(k);
    }
}

void OutputBuffer::putRunSlow(char c, std::size_t n)
{
    while (n > 0) {
        if (pos_ == end_) flush();
        const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - pos_));
        std::memset(pos_, c, k);
        pos_ += k;
        n -= k;
    }
}

} // namespace tesselin
