#include "engine/charsets/charset_hint.h"

#include <algorithm>
#include <cstring>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"
#include "engine/scanner/classifier.h"

namespace tesselin::charsets {

namespace {

using byte_classes::ByteClass;
using byte_classes::firstIn;

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The position of the first byte from 0x80 at or after i, sixteen bytes at a time: the ASCII
// text between the characters the two tests below look at.
std::size_t nextHighByte(std::string_view text, std::size_t i)
{
    const unsigned char* from = bytes(text);
    return static_cast<std::size_t>(firstIn(ByteClass::HighBit, from + i, from + text.size()) -
                                    from);
}

// True when a byte from 0x81 to 0xA0 is in the text: it runs over every piece of a GB2312
// input, so a vector search.
bool holdsWiderLead(std::string_view text)
{
    return byte_classes::anyIn(ByteClass::WiderLead, bytes(text), bytes(text) + text.size());
}

// True when `text` is UTF-8 holding at least one character of two or more bytes. Second bytes
// at its start and a character cut by its end are allowed: the piece may be cut anywhere.
bool holdsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    bool multibyte = false;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (b < 0x80) {
            i = nextHighByte(text, i);
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
        } else {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k == text.size()) return multibyte || k > 1; // cut by the end
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        multibyte = true;
        i += length;
    }
    return multibyte;
}

// True when every byte from 0x80 stands in a GB2312 pair: GB_CHAR's lead, and its trail with
// bit 7 set.
bool allGb2312Pairs(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        i = nextHighByte(text, i);
        if (i == text.size()) break;
        const auto b = static_cast<unsigned char>(text[i]);
        if (!byte_classes::inRange(byte_ranges::kGbLead, b) || i + 1 == text.size()) return false;
        const auto t = static_cast<unsigned char>(text[++i]);
        if (!byte_classes::inRange(byte_ranges::kGbTrailHigh, t)) return false;
    }
    return true;
}

} // namespace

CharsetHint hintFor(std::string_view piece, bool first)
{
    // A byte no GB2312 text holds: the piece says which of the two it is.
    if (holdsWiderLead(piece))
        return holdsUtf8(piece) ? CharsetHint::Utf8 : CharsetHint::GbkLeadBytes;
    // UTF-8 whose bytes all happen to be 0xA1 or more: at the input's start, valid UTF-8
    // that is no GB2312 text.
    if (first && holdsUtf8(piece) && !allGb2312Pairs(piece)) return CharsetHint::Utf8;
    return CharsetHint::None;
}

namespace {

// Lowers `value` to `candidate` if that is less, from any thread.
void lowerTo(std::atomic<long long>& value, long long candidate)
{
    long long now = value.load(std::memory_order_relaxed);
    while (candidate < now && !value.compare_exchange_weak(now, candidate)) {
    }
}

} // namespace

void HintSource::look(std::string_view bytes, long long offset)
{
    const unsigned char* const from = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const limit = from + bytes.size();
    // Bytes past a 0x1A seen nearer the start are no text; so are those past a byte 0x81-0xA0
    // for the search of the first such byte. One search finds the first of either: a 0x1A ends
    // the look, as every byte after it is no text; past a byte 0x81-0xA0 only a 0x1A counts.
    if (offset < textEnd_.load(std::memory_order_relaxed)) {
        const unsigned char* p = from;
        if (offset < widerLead_.load(std::memory_order_relaxed)) {
            p = fast_paths::activeWindowWalks().firstIn(fast_paths::SearchClass::HintMark, from,
                                                        limit);
            if (p != limit && *p != fast_paths::kInputEnd) {
                lowerTo(widerLead_, offset + (p - from));
                ++p;
            }
        }
        if (const void* z =
                std::memchr(p, fast_paths::kInputEnd, static_cast<std::size_t>(limit - p)))
            lowerTo(textEnd_, offset + (static_cast<const unsigned char*>(z) - from));
    }
    if (offset < static_cast<long long>(kWindow)) {
        const auto end = std::min(offset + static_cast<long long>(bytes.size()),
                                  static_cast<long long>(kWindow));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (window_.size() < static_cast<std::size_t>(end))
            window_.resize(static_cast<std::size_t>(end));
        std::memcpy(window_.data() + offset, from, static_cast<std::size_t>(end - offset));
        windowRead_.emplace_back(offset, end);
    }
}

long HintSource::readAt(char* buf, std::size_t cap, long long offset)
{
    const long got = raw_.positional()->readAt(buf, cap, offset);
    if (got > 0) look(std::string_view(buf, static_cast<std::size_t>(got)), offset);
    return got;
}

long HintSource::read(char* buf, std::size_t cap)
{
    const long got = raw_.read(buf, cap);
    if (got > 0) {
        look(std::string_view(buf, static_cast<std::size_t>(got)), readOffset_);
        readOffset_ += got;
    }
    return got;
}

bool HintSource::rewind()
{
    readOffset_ = 0; // the same bytes again: what they told stays
    return raw_.rewind();
}

CharsetHint HintSource::hint() const
{
    const long long end = textEnd_.load();
    std::string_view start;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The window as far as it was read without a gap, and no further than the text.
    auto reads = windowRead_;
    std::sort(reads.begin(), reads.end());
    long long read = 0;
    for (const auto& [b, e] : reads) {
        if (b > read) break;
        read = std::max(read, e);
    }
    start = std::string_view(window_).substr(0, static_cast<std::size_t>(std::min(read, end)));
    const CharsetHint first = hintFor(start, true);
    if (first == CharsetHint::Utf8) return first;
    return widerLead_.load() < end ? CharsetHint::GbkLeadBytes : CharsetHint::None;
}

} // namespace tesselin::charsets
