#pragma once
// The scanner's input buffer. It holds the bytes read but not yet matched; a token is always
// contiguous in it, however long: when matching needs a byte beyond the buffered ones, the
// token's bytes move to the front and the buffer grows (doubling) only if they fill it.
// Reads stay in pieces. A NUL sentinel stands at `limit`, checked against the bounds.
// A whole text already in memory is scanned where it is, without reads or copies.

#include <cstddef>
#include <cstdint>

#include "engine/io/text_input.h"

namespace tesselin {

// Text in memory as the scanner sees it (CR LF made LF, nothing from an 0x1A on), owned by the
// caller, with one byte after it that the scanner may overwrite with its sentinel.
struct TextInMemory {
    char* bytes;
    std::size_t size;
};

class InputBuffer {
public:
    explicit InputBuffer(TextInput& input);
    // All of the input at once, in the caller's memory: fill() finds the end at once.
    explicit InputBuffer(TextInMemory text);
    ~InputBuffer();
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    // Reads the next piece behind the bytes from `token` on: 0 when bytes came, 1 at the end
    // (also after a read or allocation failure, which failed() then reports). The read goes to
    // a multiple of kReadAlign, unless it follows more than 4 KiB of a token that began at the
    // buffer's start.
    int fill();

    // Discards every buffered byte and reads the input again from its first byte.
    void restart();

    bool failed() const { return failed_; }
    // Changes at every fill and restart: a position kept across one may no longer hold its byte.
    std::uint64_t fills() const { return fills_; }
    // Ends the input as a failed read does, dropping the bytes not yet matched: for a failure
    // beside the reads (a token's bytes that could not be held).
    void fail();

    // The whole input is in memory (TextInMemory): a token never leaves it.
    bool inMemory() const { return input_ == nullptr; }
    // The input's bytes by offset in its source (a regular file), when they can be read so;
    // nullptr otherwise. sourceOffset(at) is where the buffered byte at `at` is there, for a byte
    // with no LF after it up to limit.
    PositionalSource* positional() const
    {
        return input_ != nullptr ? input_->positional() : nullptr;
    }
    long long sourceOffset(const unsigned char* at) const
    {
        return input_->sourceEnd() - (limit - at);
    }

    // The matcher's positions, all inside [data, limit].
    unsigned char* token = nullptr;
    unsigned char* cursor = nullptr;
    unsigned char* marker = nullptr;
    unsigned char* limit = nullptr;

private:
    void reset();
    // The bytes from token to limit are now at `at`; every position moves with them.
    void moveTo(unsigned char* at);

    TextInput* input_ = nullptr; // nullptr: the text in memory is the whole input
    unsigned char* data_ = nullptr;
    std::size_t capacity_ = 0; // bytes of data_, the sentinel included; 0 when not owned
    bool ended_ = false;
    bool failed_ = false;
    std::uint64_t fills_ = 0;
};

} // namespace tesselin
