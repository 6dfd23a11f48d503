#include "engine/writer.h"

#include <algorithm>
#include <cstring>

namespace tesselin {

namespace {

// The writer's own whitespace: TAB, LF, VT, FF, CR and space.
bool isWhitespace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Room on the line for GB text: always even, so a split never falls inside a character.
std::int32_t gbRoom(const WriterState& s)
{
    return (s.width - s.column) / 2 * 2;
}

// Whether a text holds a "~", a word at a time: a lane is zero in x ^ "~~~~~~~~" where the
// text has a "~", and (v - 1...) & ~v & 0x80... marks every zero lane (and, after a borrow, some
// lanes above one, which does not change whether any is marked). Short texts take two
// overlapping words, so no loop runs for the words of a text.
bool holdsTilde(std::string_view text)
{
    const char* p = text.data();
    const std::size_t n = text.size();
    const auto tildeIn = [&](auto word, std::size_t at) {
        using Word = decltype(word);
        constexpr auto kOnes = static_cast<Word>(0x0101010101010101U);
        constexpr auto kBit7 = static_cast<Word>(0x8080808080808080U);
        std::memcpy(&word, p + at, sizeof word);
        const auto v = static_cast<Word>(word ^ static_cast<Word>(kOnes * '~'));
        return (static_cast<Word>(v - kOnes) & static_cast<Word>(~v) & kBit7) != 0;
    };
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8)
            if (tildeIn(std::uint64_t{}, at)) return true;
        return tildeIn(std::uint64_t{}, n - 8);
    }
    if (n >= 4) return tildeIn(std::uint32_t{}, 0) || tildeIn(std::uint32_t{}, n - 4);
    if (n >= 2) return tildeIn(std::uint16_t{}, 0) || tildeIn(std::uint16_t{}, n - 2);
    return n == 1 && p[0] == '~';
}

// In HZ every "~" of ASCII text is written as "~~". Most texts hold none and are copied whole.
void putDoublingTildes(OutputBuffer& out, std::string_view text)
{
    if (!holdsTilde(text)) {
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

// Copies n bytes from `from` to `to` (the same place or apart) with `change` applied to bit 7,
// a word at a time. The change of a byte does not depend on its neighbours and is idempotent,
// so the last word may overlap the one before it, and a short text takes two overlapping
// smaller words: no loop per byte, whose exit would be mispredicted for texts of every length.
template <typename Change>
void copyChanging(char* to, const char* from, std::size_t n, Change change)
{
    const auto moveTwo = [&](auto word) {
        // The first and the last sizeof word bytes, both read before either is written.
        auto last = word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(&last, from + n - sizeof word, sizeof word);
        word = static_cast<decltype(word)>(change(word));
        last = static_cast<decltype(last)>(change(last));
        std::memcpy(to, &word, sizeof word);
        std::memcpy(to + n - sizeof word, &last, sizeof word);
    };
    if (n > 16) {
        for (std::size_t at = 0; at + 8 < n; at += 8) {
            std::uint64_t w;
            std::memcpy(&w, from + at, 8);
            w = change(w);
            std::memcpy(to + at, &w, 8);
        }
        std::uint64_t w;
        std::memcpy(&w, from + n - 8, 8);
        w = change(w);
        std::memcpy(to + n - 8, &w, 8);
    } else if (n >= 8) {
        moveTwo(std::uint64_t{});
    } else if (n >= 4) {
        moveTwo(std::uint32_t{});
    } else if (n >= 2) {
        moveTwo(std::uint16_t{});
    } else if (n == 1) {
        *to = static_cast<char>(change(static_cast<unsigned char>(*from)));
    }
}

constexpr std::uint64_t kHighBits = 0x8080808080808080U;
const auto kSetHighBits = [](std::uint64_t w) { return w | kHighBits; };
const auto kClearHighBits = [](std::uint64_t w) { return w & ~kHighBits; };

} // namespace

std::int32_t countChar(std::string_view text, char byte)
{
    return static_cast<std::int32_t>(std::count(text.begin(), text.end(), byte));
}

std::int32_t whitespaceWidth(std::string_view text)
{
    return 8 * countChar(text, '\t') + countChar(text, ' ');
}

std::array<char, 2> fullWidthOf(unsigned char c)
{
    if (c == '$') return {'\xA1', '\xE7'};
    if (c == '~') return {'\xA1', '\xAB'};
    return {'\xA3', static_cast<char>(c | 0x80)};
}

std::string toFullWidth(std::string_view text)
{
    std::string result;
    result.reserve(2 * text.size());
    for (const char c : text) {
        const auto x = static_cast<unsigned char>(c);
        if (x < 0x21 || x > 0x7E) continue;
        const std::array<char, 2> f = fullWidthOf(x);
        result.append(f.data(), f.size());
    }
    return result;
}

void setHighBits(char* text, std::size_t n)
{
    copyChanging(text, text, n, kSetHighBits);
}

void clearHighBits(char* text, std::size_t n)
{
    copyChanging(text, text, n, kClearHighBits);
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

void Writer::putSpaces(std::int32_t count, int encoding)
{
    // As many putWord(" ") calls, a line's worth of spaces at a time: each space that does not
    // fit breaks the line first, and a line too narrow for even one still gets one.
    if (count <= 0) return;
    if (encoding == kHz) shiftOut();
    while (count > 0) {
        if (s_.column + 1 > s_.width) lineBreak(encoding);
        const std::int32_t k = std::max(1, std::min(count, s_.width - s_.column));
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
    const auto n = static_cast<std::int32_t>(text.size());
    if (s_.column + n > s_.width) [[unlikely]]
        lineBreak(encoding);
    if (s_.wordPending != 0 && !isWhitespace(text.front())) putSpace(encoding);
    s_.column += n;
    const std::int32_t endsInWhitespace = isWhitespace(text.back()) ? 1 : 0;
    s_.atSpace = endsInWhitespace;
    s_.wordPending = 1 - endsInWhitespace;
    // Encoding flags are tested for nonzero: only 0 is HZ.
    if (encoding != kHz) {
        out_.putRaw(text);
        return;
    }
    shiftOut();
    putDoublingTildes(out_, text);
}

void writeGbText(OutputBuffer& out, std::string_view text, int source, int target)
{
    const bool toHz = source != kHz && target == kHz;
    const bool toGb = source == kHz && target != kHz;
    if (!toHz && !toGb) {
        out.putRaw(text); // the same form: a plain copy
        return;
    }
    while (!text.empty()) {
        const std::size_t k = std::min(text.size(), OutputBuffer::kMaxReserve);
        char* to = out.reserve(k);
        // Changed on the way into the output, over the whole run.
        if (toHz) {
            copyChanging(to, text.data(), k, kClearHighBits);
        } else {
            copyChanging(to, text.data(), k, kSetHighBits);
        }
        out.commit(k);
        text.remove_prefix(k);
    }
}

void Writer::putGb(std::string_view text, int source, int target, bool breakable)
{
    auto n = static_cast<std::int32_t>(text.size());
    if (n == 0) return;
    s_.wordPending = 0;
    std::int32_t room = gbRoom(s_);

    if (!breakable) {
        if (room < n && s_.column != s_.indent) lineBreak(target);
        if (target == kHz) shiftIn();
        writeGbText(out_, text, source, target);
        s_.column += n;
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
        const std::int32_t k = std::min(room, n);
        s_.column += k;
        writeGbText(out_, text.substr(0, static_cast<std::size_t>(k)), source, target);
        if (k == n) return;
        text.remove_prefix(static_cast<std::size_t>(k));
        n -= k;
        room = gbRoom(s_);
    }
}

} // namespace tesselin
