#pragma once
// Looks at the raw input of a run read as GB2312 and tells when it is likely something else:
// UTF-8 text, or text with the lead bytes of GBK and GB18030. It decides cheaply: GB2312 text
// never holds a byte from 0x81 to 0xA0, which UTF-8's second and later bytes and GBK's lead
// bytes often are, and the start of the input is checked for UTF-8 as a whole.

#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/text_input.h"

namespace tesselin::charsets {

enum class CharsetHint { None, Utf8, GbkLeadBytes };

// The hint for one piece of text: `first` when it is the input's start.
CharsetHint hintFor(std::string_view piece, bool first);

// Passes the raw bytes on unchanged, read in order or by offset (side by side, from any
// thread), and gives the hint of the input's text: the bytes before the first 0x1A, which ends
// the input. The same bytes decide whatever the reads were: UTF-8 when the first 64 KiB of the
// text are UTF-8 (as hintFor with `first` has it), else GBK lead bytes when a byte 0x81-0xA0
// stands anywhere in the text.
class HintSource final : public ByteSource, public PositionalSource {
public:
    // The bytes of the text's start that decide for UTF-8.
    static constexpr std::size_t kWindow = std::size_t{64} << 10;

    explicit HintSource(ByteSource& raw) : raw_(raw) {}
    long read(char* buf, std::size_t cap) override;
    bool rewind() override;
    PositionalSource* positional() override
    {
        return raw_.positional() != nullptr ? this : nullptr;
    }
    long readAt(char* buf, std::size_t cap, long long offset) override;

    // The hint of what was read so far.
    CharsetHint hint() const;

private:
    static constexpr long long kNone = std::numeric_limits<long long>::max();

    // Notes what `bytes`, read at `offset`, tell: where a 0x1A and a byte 0x81-0xA0 stand, and
    // the part of the window they hold.
    void look(std::string_view bytes, long long offset);

    ByteSource& raw_;
    long long readOffset_ = 0;                // of the next read in order
    std::atomic<long long> textEnd_{kNone};   // the first 0x1A seen
    std::atomic<long long> widerLead_{kNone}; // the first byte 0x81-0xA0 seen
    mutable std::mutex mutex_;                // for the window
    std::string window_;                      // the input's first kWindow bytes, as read
    std::vector<std::pair<long long, long long>> windowRead_; // [begin, end) of window_ read
};

} // namespace tesselin::charsets
