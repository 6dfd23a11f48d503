#pragma once
// The scanner's input buffer. It holds the bytes read but not yet matched; a token is always
// contiguous in it, however long: when matching needs a byte beyond the buffered ones, the
// token's bytes move to the front and the buffer grows (doubling) only if they fill it.
// Reads stay in pieces. A NUL sentinel stands at `limit`, checked against the bounds.

#include <cstddef>

#include "engine/text_input.h"

namespace tesselin {

class InputBuffer {
public:
    explicit InputBuffer(TextInput& input);
    ~InputBuffer();
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    // Reads the next piece behind the bytes from `token` on: 0 when bytes came, 1 at the end
    // (also after a read or allocation failure, which failed() then reports).
    int fill();

    // Discards every buffered byte and reads the input again from its first byte.
    void restart();

    bool failed() const { return failed_; }

    // The matcher's positions, all inside [data, limit].
    unsigned char* token = nullptr;
    unsigned char* cursor = nullptr;
    unsigned char* marker = nullptr;
    unsigned char* limit = nullptr;

private:
    void reset();

    TextInput& input_;
    unsigned char* data_ = nullptr;
    std::size_t capacity_ = 0; // bytes of data_, the sentinel included
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace tesselin
