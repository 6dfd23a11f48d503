#include "engine/writer.h"

#include <algorithm>
#include <cstring>

#include "engine/word_bytes.h"

namespace tesselin {

namespace {

// The writer's own whitespace: TAB, LF, VT, FF, CR and space.
bool isWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Room on the line for GB text: always even, so a split never falls inside a character.
std::int64_t gbRoom(const WriterState& s)
{
    return (s.width - s.column) / 2 * 2;
}

// In HZ every "~" of ASCII text is written as "~~". Most texts hold none and are copied whole.
void putDoublingTildes(OutputBuffer& out, std::string_view text)
{
    if (!word_bytes::holds(text.data(), text.size(), '~')) {
        out.putRaw(text);
        return;
    }
    for (;;) {
        const void* tilde = std::memchr(text.data(), '~', text.size());
        if (tilde == nullptr) {
            out.putRaw(text);
            return;
        }
        const auto k = static_cast<std::size_t>(static_cast<const char*>(tilde) - text.data()) + 1;
        out.putRaw(text.substr(0, k));
        out.putRaw("~");
        text.remove_prefix(k);
    }
}

// The text of a word, not empty, where its place is decided and any stretch is closed: the
// column moves by its bytes, and its last byte says whether a separator may follow.
void putWordText(WriterState& s, OutputBuffer& out, std::string_view text, int encoding)
{
    s.column += static_cast<std::int64_t>(text.size());
    const std::int64_t endsInWhitespace = isWhitespace(text.back()) ? 1 : 0;
    s.atSpace = endsInWhitespace;
    s.wordPending = 1 - endsInWhitespace;
    if (encoding != kHz) {
        out.putRaw(text);
        return;
    }
    putDoublingTildes(out, text);
}

// Text copied into the output with bit 7 changed on the way, over the whole run.
template <typename Change> void putChanging(OutputBuffer& out, std::string_view text, Change change)
{
    while (!text.empty()) {
        const std::size_t k = std::min(text.size(), OutputBuffer::kMaxReserve);
        word_bytes::copyChanging(out.reserve(k), text.data(), k, change);
        out.commit(k);
        text.remove_prefix(k);
    }
}

} // namespace

std::int64_t countChar(std::string_view text, char byte)
{
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), byte));
}

std::array<char, 2> fullWidthOf(unsigned char c)
{
    if (c == '$') return {'\xA1', '\xE7'};
    if (c == '~') return {'\xA1', '\xAB'};
    return {'\xA3', static_cast<char>(c | 0x80)};
}

void Writer::lineBreak(int encoding)
{
    if (encoding == kHz) shiftOut();
    out_.putLineEnd();
    if (s_.indent > 0) out_.putRun(' ', static_cast<std::size_t>(s_.indent));
    s_.column = s_.indent;
    s_.atSpace = 1;
    s_.wordPending = 0;
}

void Writer::putSpace(int encoding)
{
    if (s_.atSpace != 0) return;
    if (s_.column + 1 > s_.width) return;
    // What putWord(" ", encoding) does when the space fits, without its general path.
    if (encoding == kHz) shiftOut();
    out_.put(' ');
    s_.column += 1;
    s_.atSpace = 1;
    s_.wordPending = 0;
}

void Writer::putSpaces(std::int64_t count, int encoding)
{
    // As many putWord(" ") calls, a line's worth of spaces at a time: each space that does not
    // fit breaks the line first, and a line too narrow for even one still gets one.
    if (count <= 0) return;
    if (encoding == kHz) shiftOut();
    while (count > 0) {
        if (s_.column + 1 > s_.width) lineBreak(encoding);
        const std::int64_t k = std::max<std::int64_t>(1, std::min(count, s_.width - s_.column));
        out_.putRun(' ', static_cast<std::size_t>(k));
        s_.column += k;
        count -= k;
    }
    s_.atSpace = 1;
    s_.wordPending = 0;
}

void Writer::putWord(std::string_view text, int encoding)
{
    // An empty text (a NUL token) writes nothing and changes nothing.
    if (text.empty()) return;
    const auto n = static_cast<std::int64_t>(text.size());
    if (s_.column + n > s_.width) [[unlikely]]
        lineBreak(encoding);
    if (s_.wordPending != 0 && !isWhitespace(text.front())) putSpace(encoding);
    // Encoding flags are tested for nonzero: only 0 is HZ.
    if (encoding == kHz) shiftOut();
    putWordText(s_, out_, text, encoding);
}

void Writer::putWordRest(std::string_view text, int encoding)
{
    if (text.empty()) return;
    putWordText(s_, out_, text, encoding); // putWord closed any stretch before the first part
}

void writeGbText(OutputBuffer& out, std::string_view text, int source, int target)
{
    const bool toHz = source != kHz && target == kHz;
    const bool toGb = source == kHz && target != kHz;
    if (toHz) {
        putChanging(out, text, word_bytes::clearBit7);
    } else if (toGb) {
        putChanging(out, text, word_bytes::setBit7);
    } else {
        out.putRaw(text); // the same form: a plain copy
    }
}

void Writer::placeUnbroken(std::int64_t size, int target)
{
    s_.wordPending = 0;
    if (gbRoom(s_) < size && s_.column != s_.indent) lineBreak(target);
    if (target == kHz) shiftIn();
}

void Writer::putGbRest(std::string_view text, int source, int target)
{
    writeGbText(out_, text, source, target);
    s_.column += static_cast<std::int64_t>(text.size());
}

void Writer::putGb(std::string_view text, int source, int target, Break breaks)
{
    auto n = static_cast<std::int64_t>(text.size());
    if (n == 0) return;
    s_.wordPending = 0;
    std::int64_t room = gbRoom(s_);

    if (breaks == Break::Never) {
        placeUnbroken(n, target);
        putGbRest(text, source, target);
        return;
    }

    for (;;) {
        if (room <= 0) {
            if (s_.column != s_.indent) {
                lineBreak(target);
                room = gbRoom(s_);
                continue;
            }
            // Not even a fresh line holds a character (width - indent < 2): one character
            // goes on this line past the width, so that every such line gets one and the run ends.
            room = 2;
        }
        if (target == kHz) shiftIn();
        const std::int64_t k = std::min(room, n);
        s_.column += k;
        writeGbText(out_, text.substr(0, static_cast<std::size_t>(k)), source, target);
        if (k == n) return;
        text.remove_prefix(static_cast<std::size_t>(k));
        n -= k;
        room = gbRoom(s_);
    }
}

} // namespace tesselin
