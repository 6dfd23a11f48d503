#pragma once
// Looks at the raw input of a run read as GB2312 and tells when it is likely something else:
// UTF-8 text, or text with the lead bytes of GBK and GB18030. It decides cheaply: GB2312 text
// never holds a byte from 0x81 to 0xA0, which UTF-8's second and later bytes and GBK's lead
// bytes often are, and the first piece of the input is checked for UTF-8 as a whole. Bytes
// are passed on unchanged.

#include <cstddef>
#include <string_view>

#include "engine/text_input.h"

namespace tesselin::cli {

enum class CharsetHint { None, Utf8, GbkLeadBytes };

// The hint for one piece of text: `first` when it is the input's start.
CharsetHint hintFor(std::string_view piece, bool first);

class HintSource final : public ByteSource {
public:
    explicit HintSource(ByteSource& raw) : raw_(raw) {}
    long read(char* buf, std::size_t cap) override;
    bool rewind() override { return raw_.rewind(); }

    CharsetHint hint() const { return hint_; }

private:
    ByteSource& raw_;
    CharsetHint hint_ = CharsetHint::None;
    bool first_ = true; // the next read is the input's first piece
};

} // namespace tesselin::cli
