#pragma once
// Looks at the raw input of a run read as GB2312 and tells when it is likely something else:
// UTF-8 text, or text with the lead bytes of GBK and GB18030. It decides cheaply: GB2312 text
// never holds a byte from 0x81 to 0xA0, which UTF-8's second and later bytes and GBK's lead
// bytes often are, and the first piece of the input is checked for UTF-8 as a whole. Bytes
// are passed on unchanged.

#include <cstddef>
#include <mutex>
#include <string_view>

#include "engine/text_input.h"

namespace tesselin::cli {

enum class CharsetHint { None, Utf8, GbkLeadBytes };

// The hint for one piece of text: `first` when it is the input's start.
CharsetHint hintFor(std::string_view piece, bool first);

// Reads in order give the hint of the first read that has one. Reads by offset (side by side,
// from any thread) give the hint of the one nearest the input's start, used when the reads in
// order gave none.
class HintSource final : public ByteSource, public PositionalSource {
public:
    explicit HintSource(ByteSource& raw) : raw_(raw) {}
    long read(char* buf, std::size_t cap) override;
    bool rewind() override { return raw_.rewind(); }
    PositionalSource* positional() override
    {
        return raw_.positional() != nullptr ? this : nullptr;
    }
    long readAt(char* buf, std::size_t cap, long long offset) override;

    CharsetHint hint() const;

private:
    ByteSource& raw_;
    CharsetHint hint_ = CharsetHint::None;
    bool first_ = true; // the next read is the input's first piece
    mutable std::mutex mutex_;
    CharsetHint nearestHint_ = CharsetHint::None; // of reads by offset
    long long nearestOffset_ = -1;
};

} // namespace tesselin::cli
