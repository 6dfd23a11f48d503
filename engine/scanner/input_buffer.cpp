#include "engine/scanner/input_buffer.h"

#include <cstdlib>
#include <cstring>

namespace tesselin {

namespace {
constexpr std::size_t kPiece = std::size_t{64} << 10; // bytes asked of one read
constexpr std::size_t kInitialCapacity = 4 * kPiece;

// A token's bytes kept for the next read move to put the read at a cache line's start only
// while moving them costs little beside the read.
constexpr std::size_t kMostMovedToAlign = std::size_t{4} << 10;

unsigned char* allocate(std::size_t bytes)
{
    return static_cast<unsigned char*>(std::aligned_alloc(kReadAlign, bytes));
}
} // namespace

InputBuffer::InputBuffer(TextInput& input) : input_(&input)
{
    data_ = allocate(kInitialCapacity);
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

void InputBuffer::moveTo(unsigned char* at)
{
    const auto atCursor = cursor - token;
    const auto atMarker = marker - token;
    const auto kept = limit - token;
    token = at;
    cursor = at + atCursor;
    marker = at + atMarker;
    limit = at + kept;
}

void InputBuffer::reset()
{
    token = cursor = marker = limit = data_;
    *limit = 0;
}

int InputBuffer::fill()
{
    ++fills_;
    if (ended_) return 1;
    if (marker < token) marker = token; // left from an earlier token, never used again
    const auto kept = static_cast<std::size_t>(limit - token);
    // The kept bytes go where the read after them starts a cache line; a long token's bytes
    // that the last fill put at the start stay there (moving them at every read would cost
    // more than the read saves).
    const std::size_t pad = (kReadAlign - kept % kReadAlign) % kReadAlign;
    unsigned char* at = data_ + pad;
    if (token < data_ + kReadAlign && kept > kMostMovedToAlign) at = token;
    if (static_cast<std::size_t>(at - data_) + kept + 1 + kPiece > capacity_) {
        // The token fills the buffer: grow it, keeping every position by offset from the token.
        const std::size_t grown = 2 * capacity_;
        unsigned char* bigger = allocate(grown);
        if (bigger == nullptr) {
            failed_ = true;
            ended_ = true;
            return 1;
        }
        std::memcpy(bigger + pad, token, kept);
        moveTo(bigger + pad);
        std::free(data_);
        data_ = bigger;
        capacity_ = grown;
    } else if (token != at) {
        std::memmove(at, token, kept);
        moveTo(at);
    }
    *limit = 0; // the sentinel moves with the bytes, also when nothing more comes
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

void InputBuffer::fail()
{
    failed_ = true;
    ended_ = true;
    token = cursor = marker = limit;
}

void InputBuffer::restart()
{
    ++fills_;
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
