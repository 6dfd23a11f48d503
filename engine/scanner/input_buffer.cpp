#include "engine/scanner/input_buffer.h"

#include <cstdlib>
#include <cstring>

namespace tesselin {

namespace {
constexpr std::size_t kPiece = std::size_t{64} << 10; // bytes asked of one read
constexpr std::size_t kInitialCapacity = 4 * kPiece;
} // namespace

InputBuffer::InputBuffer(TextInput& input) : input_(&input)
{
    data_ = static_cast<unsigned char*>(std::malloc(kInitialCapacity));
    if (data_ == nullptr) {
        failed_ = true;
        ended_ = true;
        static unsigned char empty = 0;
        token = cursor = marker = limit = &empty;
        return;
    }
    capacity_ = kInitialCapacity;
    reset();
}

InputBuffer::InputBuffer(TextInMemory text)
    : data_(reinterpret_cast<unsigned char*>(text.bytes)), ended_(true)
{
    token = cursor = marker = data_;
    limit = data_ + text.size;
    *limit = 0;
}

InputBuffer::~InputBuffer()
{
    if (capacity_ > 0) std::free(data_);
}

void InputBuffer::reset()
{
    token = cursor = marker = limit = data_;
    *limit = 0;
}

int InputBuffer::fill()
{
    if (ended_) return 1;
    if (marker < token) marker = token; // left from an earlier token, never used again
    const auto kept = static_cast<std::size_t>(limit - token);
    const auto shift = static_cast<std::size_t>(token - data_);
    if (shift > 0) {
        std::memmove(data_, token, kept);
        token -= shift;
        cursor -= shift;
        marker -= shift;
        limit -= shift;
        *limit = 0; // the sentinel moves with the bytes, also when nothing more comes
    }
    if (capacity_ - 1 - kept < kPiece) {
        // The token fills the buffer: grow it, keeping every position by offset.
        const std::size_t grown = 2 * capacity_;
        const auto atCursor = cursor - data_;
        const auto atMarker = marker - data_;
        auto* bigger = static_cast<unsigned char*>(std::realloc(data_, grown));
        if (bigger == nullptr) {
            failed_ = true;
            ended_ = true;
            return 1;
        }
        data_ = bigger;
        token = data_;
        cursor = data_ + atCursor;
        marker = data_ + atMarker;
        limit = data_ + kept;
        capacity_ = grown;
    }
    const long got = input_->read(reinterpret_cast<char*>(limit), kPiece);
    if (got <= 0) {
        failed_ = got < 0;
        ended_ = true;
        return 1;
    }
    limit += got;
    *limit = 0;
    return 0;
}

void InputBuffer::restart()
{
    if (data_ == nullptr) return;
    if (input_ == nullptr) {
        // The text in memory is all there is: from its first byte again.
        token = cursor = marker = data_;
        return;
    }
    ended_ = false;
    reset();
    if (!input_->rewind()) {
        failed_ = true;
        ended_ = true;
    }
}

} // namespace tesselin
