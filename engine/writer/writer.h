#pragma once
// The output writer: columns, line wrapping at the width, indentation after every line break,
// the separating space between ASCII words, GB text split between characters, and for HZ the
// "~{" ... "~}" stretches and doubled tildes. One writer serves every caller: the rules' actions
// (a writer for each token) and the fast paths (one for a whole walk, its state in registers).
//
// A Writer works on a copy of the run's WriterState and on a reservation of the output, both put
// back by finish(). The output encoding is its policy (GbOutput, HzOutput): what GB text is
// written as, and whether stretches are framed and tildes doubled.
//
// Room in the output is kept in two ways. A write of a length known only at run time (a long
// copy, a run of spaces, lines of GB text) asks for it with room(), and may store up to kSlack
// bytes past it. The short writes of one operation (a space, a shift, a line break at a short
// indentation, a word or GB run of up to kBlocks bytes) go unchecked: each operation stores at
// most kStepBytes unchecked, and every check leaves a budget free after what it asked for,
// enough for the operations of the writer's Span between two calls of checkRoom() (a new
// Writer has checked).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/io/output_buffer.h"
#include "engine/run_settings.h"
#include "engine/scanner/byte_classes.h"
#include "engine/writer/word_bytes.h"

namespace tesselin {

// The output and paragraph state of one run, with the values every run starts from. Columns,
// widths and counts are 64-bit: a token may be longer than 2^32 bytes.
struct WriterState {
    std::int64_t indent = 0;          // spaces written after every line break
    std::int64_t lineOfParagraph = 1; // input line within the paragraph, the first being 1
    std::int64_t width = 80;          // line width limit in columns; Format starts at the user's
    std::int64_t firstLineLength = 0; // what the variable model measured of the first line
    std::int64_t column = 0;          // output column as the decoded text shows it
    std::int64_t blankLines = 0;      // line ends in the last run of blank lines
    std::int32_t wordPending = 0;     // last output was ASCII text not ending in whitespace
    std::int32_t hzShift = 0;         // -1 inside a "~{" stretch, anything else outside
    std::int32_t atSpace = 0; // last output was a break, a space or text ending in whitespace
};

// GB output: GB text as it is, no stretches, ASCII text as it is.
struct GbOutput {
    static constexpr bool kStretches = false;
    static void storeGb(const byte_classes::Block& block, char* to) { block.store(to); }
    static void copyGb(char* to, const unsigned char* from, std::size_t n)
    {
        word_bytes::copy(to, reinterpret_cast<const char*>(from), n);
    }
    static char gbByte(unsigned char c) { return static_cast<char>(c); }
};

// HZ output: GB text with bit 7 cleared inside "~{" ... "~}", every "~" of ASCII text doubled.
struct HzOutput {
    static constexpr bool kStretches = true;
    static void storeGb(const byte_classes::Block& block, char* to) { block.storeClearingBit7(to); }
    static void copyGb(char* to, const unsigned char* from, std::size_t n)
    {
        word_bytes::copyChanging(to, reinterpret_cast<const char*>(from), n, word_bytes::clearBit7);
    }
    static char gbByte(unsigned char c) { return static_cast<char>(c & 0x7F); }
};

// What a caller knows of an ASCII text it hands putWord: anything (possibly empty); printable
// bytes; printable bytes without "~"; whitespace. The last three are not empty.
enum class Text : unsigned char { Any, Printable, Plain, Whitespace };

// What a writer is made for: one token's action (a few operations, a small reservation of the
// output at a time) or a walk over many tokens (kChunk operations between checks of the room,
// the largest reservation).
enum class Span : unsigned char { Token, Walk };

// Where putGb may break a line within GB text: between any two characters, or nowhere (the
// text goes whole onto this line or, when it does not fit and the line holds anything, the next).
enum class Break { BetweenCharacters, Never };

// Text operations.
std::int64_t countChar(std::string_view text, char byte);
std::array<char, 2> fullWidthOf(unsigned char c); // GB2312 full-width form of 0x21-0x7E

// Writes GB text in the target form: bit 7 cleared for GB to HZ, set for HZ to GB.
void writeGbText(OutputBuffer& out, std::string_view text, OutputEncoding source,
                 OutputEncoding target);

namespace writer_detail {
// The bytes with each "~" twice, at `o`; the end of what was written.
char* withDoubledTildes(char* o, const unsigned char* from, const unsigned char* to);
// Commits what was written from `base` to `o` (when base is not null) and reserves room for
// `size` bytes (at most OutputBuffer::kMaxReserve): its start.
char* renewedReservation(OutputBuffer& out, char* base, char* o, std::size_t size);
// The same for the output's largest room, OutputBuffer::kMaxReserve.
char* renewedLargestReservation(OutputBuffer& out, char* base, char* o);
} // namespace writer_detail

template <typename Encoding, Span span = Span::Token> class Writer {
public:
    // The writer's atSpace and wordPending, as bits of one value: one register for both.
    static constexpr std::uint32_t kAtSpace = 1;
    static constexpr std::uint32_t kWordPending = 2;
    // Operations a walk may make between two checks of the output's room; a token's action
    // makes at most kTokenOperations.
    static constexpr std::size_t kChunk = 256;
    static constexpr std::size_t kTokenOperations = 8;

    // Input texts may be read (in blocks, past their end) up to `readable`.
    Writer(WriterState& state, OutputBuffer& out, const unsigned char* readable)
        : home_(state), out_(out), st_(state), crlf_(out.crlfLineEnds()), limit_(readable)
    {
        renew(0);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The output written and the state put back.
    void finish()
    {
        out_.commit(static_cast<std::size_t>(o_ - base_));
        st_.column = st_.width - room_;
        st_.atSpace = (separation_ & kAtSpace) != 0 ? 1 : 0;
        st_.wordPending = (separation_ & kWordPending) != 0 ? 1 : 0;
        home_ = st_;
    }

    void checkRoom() { room(0); }
    // Texts from here on may be read up to `readable`.
    void readableUpTo(const unsigned char* readable) { limit_ = readable; }

    // The paragraph's fields, which the rules keep (column, atSpace and wordPending are the
    // writer's own and read through the calls below).
    WriterState& paragraph() { return st_; }
    const WriterState& paragraph() const { return st_; }
    // The width changed, the column kept.
    void setWidth(std::int64_t width)
    {
        room_ += width - st_.width;
        st_.width = width;
    }

    // "~{" unless a stretch is open; "~}" if one is (HZ output only).
    void shiftIn()
    {
        if constexpr (Encoding::kStretches) {
            if (st_.hzShift != -1) {
                std::memcpy(o_, "~{", 2);
                o_ += 2;
                st_.hzShift = -1;
            }
        }
    }
    void shiftOut()
    {
        if constexpr (Encoding::kStretches) {
            if (st_.hzShift != -1) return;
            std::memcpy(o_, "~}", 2);
            o_ += 2;
            st_.hzShift = 1;
        }
    }

    void lineBreak()
    {
        const auto indent = static_cast<std::size_t>(st_.indent);
        if (indent <= kLineRoom) [[likely]] {
            // "~}", CR LF, the indentation: unchecked for the indentations of the block below.
            if (indent > kSlack - 2) room(indent + 4);
            shiftOut();
            if (indent <= kSlack - 2) [[likely]] {
                // The line end and the indentation as one block of sixteen bytes, the commonest
                // break.
                std::memcpy(o_, &jointStart_, 8);
                std::memcpy(o_ + 8, &kEightSpaces, 8);
                o_ += lineEndLength_ + indent;
            } else {
                o_ = lineEndAt(o_);
                storeSpaces(indent);
            }
        } else {
            shiftOut();
            room(2);
            o_ = lineEndAt(o_);
            spaces(st_.indent);
        }
        room_ = st_.width - st_.indent;
        separation_ = kAtSpace;
    }

    // `count` line breaks at the indentation of 0, bare line ends after the "~}" of an open
    // stretch: eight to a store of sixteen bytes.
    void lineBreaksAtNoIndent(std::int64_t count)
    {
        room(0);
        shiftOut();
        std::int64_t left = count;
        for (; left > 8; left -= 8) {
            std::memcpy(o_, &lineEnds_, 8);
            std::memcpy(o_ + 8, &lineEnds_, 8);
            o_ += 8 * lineEndLength_;
            room(0);
        }
        std::memcpy(o_, &lineEnds_, 8);
        std::memcpy(o_ + 8, &lineEnds_, 8);
        o_ += static_cast<std::size_t>(left) * lineEndLength_;
        room_ = st_.width;
        separation_ = kAtSpace;
    }

    // `count` line breaks, at any indentation.
    void lineBreaks(std::int64_t count)
    {
        if (count <= 0) return;
        if (st_.indent == 0) {
            lineBreaksAtNoIndent(count);
            return;
        }
        for (; count > 0; --count) {
            room(0);
            lineBreak();
        }
    }

    // A separating space, unless the last output was a break or a space, or the line is full.
    void putSpace()
    {
        if ((separation_ & kAtSpace) != 0 || room_ < 1) return;
        shiftOut();
        *o_++ = ' ';
        room_ -= 1;
        separation_ = kAtSpace;
    }

    // What count putWord(" ") calls write: a line's worth at a time, each space that does not
    // fit breaking the line first, one past the width on a line too narrow for any.
    void putSpaces(std::int64_t count)
    {
        if (count <= 0) return;
        shiftOut();
        while (count > 0) {
            if (room_ < 1) lineBreak();
            const std::int64_t k = std::max<std::int64_t>(1, std::min(count, room_));
            spaces(k);
            room_ -= k;
            count -= k;
        }
        separation_ = kAtSpace;
    }

    // An ASCII text placed as a word: on the next line when it does not fit (even on an empty
    // line), after a separating space when a word is pending and it begins with no whitespace;
    // it closes any stretch. Where `inBlocks`, it is at most kBlocks bytes and kBlocks bytes
    // from `from` are readable.
    template <Text shape = Text::Any, bool inBlocks = false>
    void putWord(const unsigned char* from, const unsigned char* to)
    {
        if constexpr (shape == Text::Any) {
            if (from == to) return; // a NUL token: nothing written, nothing changed
        }
        const auto n = static_cast<std::int64_t>(to - from);
        if (n > room_) [[unlikely]]
            lineBreak();
        if ((separation_ & kWordPending) != 0 && startsWord<shape>(*from)) putSpace();
        shiftOut();
        room_ -= n;
        putText<shape, inBlocks>(from, to);
    }

    // The rest of a word whose first part putWord wrote: what putWord of the whole word would
    // write after that part (a long word comes in pieces; its place was decided by the first).
    void putWordRest(const unsigned char* from, const unsigned char* to)
    {
        if (from == to) return;
        room_ -= static_cast<std::int64_t>(to - from);
        putText<Text::Any>(from, to);
    }

    // GB text, whole characters, breakable between characters or never. Where
    // `inBlocks`, it is at most kBlocks bytes and kBlocks bytes from `from` are readable; where
    // not `fromInput`, it lies outside the input (at most two bytes: a full-width form).
    // putGb<Break::Never> of a text that comes in pieces: placeUnbroken with the whole text's
    // size, then putGbRest with each piece in order.
    void placeUnbroken(std::int64_t size)
    {
        separation_ &= kAtSpace; // no word pending
        if (gbRoom() < size && !atIndent()) lineBreak();
        shiftIn();
    }
    void putGbRest(const unsigned char* from, const unsigned char* to)
    {
        copyGb(from, to);
        room_ -= static_cast<std::int64_t>(to - from);
    }

    // One GB character of four bytes (GbCharacters::Gb18030): two columns, like every GB
    // character, on the next line when they are not left.
    void putGbFourBytes(const unsigned char* from)
    {
        placeUnbroken(2);
        copyGb(from, from + 4);
        room_ -= 2;
    }
    // A character that combines with the one before it: no column, and never a line's first.
    void putGbJoined(const unsigned char* from, const unsigned char* to)
    {
        separation_ &= kAtSpace; // no word pending
        shiftIn();
        copyGb(from, to);
    }

    template <Break breaks, bool fromInput = true, bool inBlocks = false>
    void putGb(const unsigned char* from, const unsigned char* to)
    {
        if (from == to) [[unlikely]]
            return; // nothing written, nothing changed
        if constexpr (breaks == Break::Never) {
            putGbWhole(from, to);
        } else {
            putGbBreakable<fromInput, inBlocks>(from, to);
        }
    }

private:
    static constexpr std::size_t kStepBytes = 128;
    static constexpr std::size_t kSlack = 16;
    static constexpr std::size_t kBudget = (kChunk + 1) * kStepBytes + kSlack;
    static constexpr std::size_t kTokenBudget = (kTokenOperations + 1) * kStepBytes + kSlack;
    // What a token's writer reserves at least: a little, so that the output's room (a lending
    // sink's, above all) is filled before it is handed back.
    static constexpr std::size_t kTokenReserve = std::size_t{4} << 10;
    // Bytes at most written after one check of a write's room.
    static constexpr std::size_t kStep = std::size_t{16} << 10;
    static constexpr std::size_t kLanes = byte_classes::kLanes;
    static constexpr std::size_t kBlocks = 2 * kLanes;
    static constexpr std::size_t kReserve = OutputBuffer::kMaxReserve;
    // What room() leaves free after what it asks for.
    static constexpr std::size_t kFree = span == Span::Walk ? kBudget : kTokenBudget;
    static_assert(kStep + kBudget <= kReserve);
    // GB text goes a line at a time where a line's room and its indentation are at most this.
    static constexpr std::int64_t kLineRoom = 1024;
    static_assert(3 * kLineRoom + 6 + kBudget <= kReserve);

    // The writer keeps its state in registers only while no call sees this object and nothing
    // takes a member's address (the bytes it stores could be any object's for the compiler
    // then): the new reservation comes from a call that takes the pointers alone, and every
    // member function a hot loop calls is inlined (Format's walk is flattened).

    // A new reservation for `need` bytes or more: a walk's is always the largest (every need
    // fits in it), a token's as large as the need.
    void renew(std::size_t need)
    {
        if constexpr (span == Span::Walk) {
            base_ = o_ = writer_detail::renewedLargestReservation(out_, base_, o_);
            end_ = o_ + kReserve;
        } else {
            const std::size_t size = std::max(need, kTokenReserve);
            base_ = o_ = writer_detail::renewedReservation(out_, base_, o_, size);
            end_ = o_ + size;
        }
    }
    void room(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - o_) < n + kFree) renew(n + kFree);
    }

    // The line end at `to`, both bytes stored; the byte after it.
    char* lineEndAt(char* to) const
    {
        to[0] = crlf_ ? '\r' : '\n';
        to[1] = '\n';
        return to + lineEndLength_;
    }

    // Whether a text may be separated from a pending word: its first byte is no whitespace.
    template <Text shape> static bool startsWord(unsigned char c)
    {
        if constexpr (shape == Text::Whitespace) return false;
        if constexpr (shape == Text::Printable || shape == Text::Plain) return true;
        return !isWhitespace(c);
    }
    // The writer's own whitespace: TAB, LF, VT, FF, CR and space.
    static bool isWhitespace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // The text of a word, not empty, where its place is decided and any stretch is closed: its
    // last byte says whether a separator may follow; HZ doubles its tildes.
    template <Text shape, bool inBlocks = false>
    void putText(const unsigned char* from, const unsigned char* to)
    {
        if constexpr (shape == Text::Whitespace) {
            separation_ = kAtSpace;
        } else if constexpr (shape == Text::Any) {
            separation_ = isWhitespace(to[-1]) ? kAtSpace : kWordPending;
        } else {
            separation_ = kWordPending;
        }
        if constexpr (Encoding::kStretches && (shape == Text::Any || shape == Text::Printable)) {
            copyDoublingTildes<inBlocks>(from, to);
        } else {
            copy<true, inBlocks>(from, to);
        }
    }

    // Whether a text of the input (fromInput) is short enough for copyBlocks, and kBlocks bytes
    // of the input can be read from it. Texts from elsewhere (punctuation's full-width form) are
    // copied by the exact length.
    template <bool fromInput, bool inBlocks = false>
    bool fitsBlocks(const unsigned char* from, std::size_t n) const
    {
        if constexpr (!fromInput) return false;
        if constexpr (inBlocks) return true;
        return n <= kBlocks && limit_ - from >= static_cast<std::ptrdiff_t>(kBlocks);
    }
    // A text of n <= kBlocks bytes (with kBlocks readable) as two blocks' loads and stores, as
    // it is or as GB text of the output: no branch on its length, the most a word or a GB run
    // has. Unchecked: the second block's store reaches kBlocks - 1 past o_.
    template <bool gb> void copyBlocks(const unsigned char* from, std::size_t n)
    {
        const byte_classes::Block first(from);
        const byte_classes::Block second(from + kLanes);
        if constexpr (gb) {
            Encoding::storeGb(first, o_);
            Encoding::storeGb(second, o_ + kLanes);
        } else {
            first.store(o_);
            second.store(o_ + kLanes);
        }
        o_ += n;
    }

    // Bytes as they are, or (gb) as GB text of the output, a step of kStep at a time.
    template <bool gb, bool fromInput = true, bool inBlocks = false>
    void copyText(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::size_t>(to - from);
        if constexpr (!fromInput) {
            // Punctuation's full-width form or a part of it: two bytes at most, unchecked.
            storeBytes<gb>(from, n);
            return;
        }
        if (fitsBlocks<fromInput, inBlocks>(from, n)) [[likely]] {
            copyBlocks<gb>(from, n);
            return;
        }
        if (n <= kStep) [[likely]] {
            room(n);
            storeBytes<gb>(from, n);
            return;
        }
        while (from < to) {
            const std::size_t k = std::min(static_cast<std::size_t>(to - from), kStep);
            room(k);
            storeBytes<gb>(from, k);
            from += k;
        }
    }
    template <bool gb> void storeBytes(const unsigned char* from, std::size_t n)
    {
        if constexpr (gb) {
            Encoding::copyGb(o_, from, n);
        } else {
            word_bytes::copy(o_, reinterpret_cast<const char*>(from), n);
        }
        o_ += n;
    }
    template <bool fromInput = true, bool inBlocks = false>
    void copy(const unsigned char* from, const unsigned char* to)
    {
        copyText<false, fromInput, inBlocks>(from, to);
    }
    template <bool fromInput = true, bool inBlocks = false>
    void copyGb(const unsigned char* from, const unsigned char* to)
    {
        copyText<true, fromInput, inBlocks>(from, to);
    }

    // HZ: every "~" of ASCII text written as "~~", in steps that may double every byte.
    template <bool inBlocks>
    void copyDoublingTildes(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::size_t>(to - from);
        if (fitsBlocks<true, inBlocks>(from, n)) [[likely]] {
            // Both blocks loaded once, for the test and the copy.
            const byte_classes::Block first(from);
            const byte_classes::Block second(from + kLanes);
            const std::uint32_t tildes = first.mask(byte_classes::ByteClass::Tilde) |
                                         second.mask(byte_classes::ByteClass::Tilde) << kLanes;
            if ((tildes & ((std::uint64_t{1} << n) - 1)) == 0) [[likely]] {
                first.store(o_);
                second.store(o_ + kLanes);
                o_ += n;
                return;
            }
        }
        if (!word_bytes::holds(reinterpret_cast<const char*>(from), n, '~')) [[likely]] {
            copy(from, to);
            return;
        }
        while (from < to) {
            const std::size_t k = std::min(static_cast<std::size_t>(to - from), kStep / 2);
            room(2 * k);
            o_ = writer_detail::withDoubledTildes(o_, from, from + k);
            from += k;
        }
    }

    void spaces(std::int64_t n)
    {
        while (n > 0) {
            const auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, kStep));
            room(k);
            storeSpaces(k);
            n -= static_cast<std::int64_t>(k);
        }
    }
    // k spaces, sixteen at a time: the last store may reach kSlack - 1 bytes past them.
    void storeSpaces(std::size_t k)
    {
        std::memset(o_, ' ', kSlack); // the first block whatever k is: most indents fit in it
        for (std::size_t i = kSlack; i < k; i += kSlack)
            std::memset(o_ + i, ' ', kSlack);
        o_ += k;
    }

    // The room for GB text, (width - column) rounded down to even: every caller takes a room of
    // 0 or less as none, so a split never falls inside a character.
    std::int64_t gbRoom() const { return room_ & ~std::int64_t{1}; }
    // Whether the column is the indentation's (nothing written on the line since its break).
    bool atIndent() const { return room_ == st_.width - st_.indent; }

    // Unbreakable GB text: on the next line when it does not fit and the line holds anything.
    void putGbWhole(const unsigned char* from, const unsigned char* to)
    {
        placeUnbroken(static_cast<std::int64_t>(to - from));
        putGbRest(from, to);
    }

    template <bool fromInput, bool inBlocks>
    void putGbBreakable(const unsigned char* from, const unsigned char* to)
    {
        auto n = static_cast<std::int64_t>(to - from);
        separation_ &= kAtSpace; // no word pending
        // The whole text fits when the columns left hold it (its length is even, so the room,
        // the columns left rounded down to even, does too).
        if (n <= room_) [[likely]] {
            shiftIn();
            room_ -= n;
            copyGb<fromInput, inBlocks>(from, to);
            return;
        }
        std::int64_t columns = gbRoom();
        for (;;) {
            room(0); // each pass writes a line break, a shift and a part of up to kBlocks unchecked
            if (columns <= 0) {
                if (!atIndent()) {
                    lineBreak();
                    if (st_.indent <= kLineRoom && st_.width - st_.indent <= kLineRoom) {
                        putGbLines<fromInput>(from, n);
                        return;
                    }
                    columns = gbRoom();
                    continue;
                }
                // Not even a fresh line holds a character (width - indent < 2): one character
                // goes on this line past the width, so that every such line gets one and the
                // text ends.
                columns = 2;
            }
            shiftIn();
            const std::int64_t k = std::min(columns, n);
            room_ -= k;
            copyGb<fromInput>(from, from + k);
            if (k == n) return;
            from += k;
            n -= k;
            columns = gbRoom();
        }
    }

    // The rest of putGbBreakable from a line break on: every line then holds the same number of
    // bytes, the room at the indentation (or one character where there is none), so the text is
    // written a line at a time, each but the last followed by the next line break, with one
    // check of the output's room per line.
    template <bool fromInput> void putGbLines(const unsigned char* from, std::int64_t n)
    {
        const std::int64_t perLine = std::max<std::int64_t>(2, gbRoom());
        const auto indent = static_cast<std::size_t>(st_.indent);
        if (perLine == 2 && indent + 8 <= kLineBlock) {
            putGbCharacterLines(from, n);
            return;
        }
        if (fromInput && perLine <= static_cast<std::int64_t>(kLanes) && indent <= kSlack - 2 &&
            limit_ - (from + n) >= static_cast<std::ptrdiff_t>(kLanes)) {
            putGbShortLines(from, n, perLine);
            return;
        }
        std::int64_t k;
        for (;;) {
            k = std::min(perLine, n);
            // "~{", the part, "~}", CR LF, the indentation, and two blocks' stores past the part
            room(static_cast<std::size_t>(k) + indent + 6 + kBlocks - kSlack);
            openFrame();
            if (fitsBlocks<fromInput>(from, static_cast<std::size_t>(k))) [[likely]] {
                copyBlocks<true>(from, static_cast<std::size_t>(k));
            } else {
                storeBytes<true>(from, static_cast<std::size_t>(k));
            }
            if (k == n) break;
            from += k;
            n -= k;
            closeFrame();
            o_ = lineEndAt(o_);
            storeSpaces(indent);
        }
        room_ = st_.width - st_.indent - k;
        if constexpr (Encoding::kStretches) st_.hzShift = -1;
        // atSpace 1 and wordPending 0 from the line breaks.
    }
    // A line's stretch of GB text opened and closed, whatever the shift was (HZ output only).
    void openFrame()
    {
        if constexpr (Encoding::kStretches) {
            std::memcpy(o_, "~{", 2);
            o_ += 2;
        }
    }
    void closeFrame()
    {
        if constexpr (Encoding::kStretches) {
            std::memcpy(o_, "~}", 2);
            o_ += 2;
        }
    }

    // Lines of at most kLanes bytes written after one check of the output's room.
    static constexpr std::size_t kShortChunkLines = 512;
    static_assert(kShortChunkLines * (4 + kLanes + 2 + kSlack - 2) + 2 + kLanes + kBudget <=
                  kReserve);
    static constexpr std::size_t kFrame = Encoding::kStretches ? 2 : 0; // "~{" or nothing

    // putGbLines where each line's part is at most a block (perLine <= kLanes) and the
    // indentation fits the line break's block, with a block readable from the text's end: each
    // line is "~{" (HZ), its part as one block's store, "~}" (HZ), then the line end and the
    // indentation as one block; each store reaches past the line's bytes, and the next line's
    // overwrite what they left.
    void putGbShortLines(const unsigned char* from, std::int64_t n, std::int64_t perLine)
    {
        const auto part = static_cast<std::size_t>(perLine);
        const std::size_t breakAt = kFrame + part + kFrame;
        const std::size_t length = breakAt + lineEndLength_ + static_cast<std::size_t>(st_.indent);
        // The lines with a break after them, a chunk at a time with one check of the room: the
        // last line's stores reach kFrame + kLanes past its start.
        auto broken = static_cast<std::size_t>((n - 1) / perLine);
        const auto last = static_cast<std::size_t>(n) - broken * part;
        while (broken != 0) {
            const std::size_t k = std::min(broken, kShortChunkLines);
            room(k * length + kFrame + kLanes);
            for (std::size_t i = 0; i < k; ++i) {
                const byte_classes::Block block(from);
                if constexpr (Encoding::kStretches) std::memcpy(o_, "~{", 2);
                Encoding::storeGb(block, o_ + kFrame);
                if constexpr (Encoding::kStretches) std::memcpy(o_ + kFrame + part, "~}", 2);
                std::memcpy(o_ + breakAt, &jointStart_, 8);
                std::memcpy(o_ + breakAt + 8, &kEightSpaces, 8);
                o_ += length;
                from += part;
            }
            broken -= k;
        }
        const byte_classes::Block block(from);
        if constexpr (Encoding::kStretches) {
            std::memcpy(o_, "~{", 2);
            st_.hzShift = -1;
        }
        Encoding::storeGb(block, o_ + kFrame);
        o_ += kFrame + last;
        room_ = st_.width - st_.indent - static_cast<std::int64_t>(last);
        // atSpace 1 and wordPending 0 from the line breaks.
    }

    // Lines of the template's bytes at most: one GB character and its line break.
    static constexpr std::size_t kLineBlock = 48;
    // Lines of one character written after one check of the output's room.
    static constexpr std::size_t kChunkLines = 1024;
    static_assert(kChunkLines * (6 + 2 + kSlack - 2) + 6 + kBudget <= kReserve);

    // putGbLines where each line holds one character (the room at the indentation holds no
    // more): every line is the same bytes but for the character, "~{", the character, "~}", the
    // line end and the indentation for HZ, the character, the line end and the indentation for
    // GB.
    void putGbCharacterLines(const unsigned char* from, std::int64_t n)
    {
        if (static_cast<std::size_t>(st_.indent) <= kSlack - 2) [[likely]] {
            putGbCharacterLinesShortIndent(from, n);
            return;
        }
        // Each line stored from a template, its character in place, the last without its break.
        char line[kLineBlock];
        std::memset(line, ' ', kLineBlock);
        std::size_t length = 0;
        if constexpr (Encoding::kStretches) {
            std::memcpy(line, "~{XX~}", 6);
            length = 6;
        } else {
            length = 2;
        }
        if (crlf_) line[length++] = '\r';
        line[length++] = '\n';
        length += static_cast<std::size_t>(st_.indent);
        for (;;) {
            room(kLineBlock);
            std::memcpy(o_, line, kLineBlock);
            o_[kFrame] = Encoding::gbByte(from[0]);
            o_[kFrame + 1] = Encoding::gbByte(from[1]);
            if (n == 2) break;
            o_ += length;
            from += 2;
            n -= 2;
        }
        o_ += kFrame + 2;
        room_ = st_.width - st_.indent - 2;
        if constexpr (Encoding::kStretches) st_.hzShift = -1;
        // atSpace 1 and wordPending 0 from the line breaks.
    }

    // The commonest indentations need no template: "~{" and "~}" (HZ) and the character stored
    // around the line break's block.
    void putGbCharacterLinesShortIndent(const unsigned char* from, std::int64_t n)
    {
        constexpr std::size_t kBreakAt = Encoding::kStretches ? 6 : 2;
        const std::size_t length = kBreakAt + lineEndLength_ + static_cast<std::size_t>(st_.indent);
        // The lines with a break after them, a chunk at a time with one check of the room: each
        // line's stores reach kBreakAt + 16 bytes past its start, no more than the next line's
        // start plus kBreakAt.
        auto broken = static_cast<std::size_t>(n / 2 - 1);
        for (;;) {
            const std::size_t k = std::min(broken, kChunkLines);
            room(k * length + kBreakAt);
            // Ended at a pointer: with a count, the compiler makes the loop vector code behind
            // tests of overlap, dearer for the few lines most GB runs make.
            char* const stop = o_ + k * length;
            while (o_ != stop) {
                storeCharacter(from);
                std::memcpy(o_ + kBreakAt, &jointStart_, 8);
                std::memcpy(o_ + kBreakAt + 8, &kEightSpaces, 8);
                o_ += length;
                from += 2;
            }
            broken -= k;
            if (broken == 0) break;
        }
        // The last line's character, in the room the last check left (kBreakAt + 16); its
        // stretch stays open.
        storeCharacter(from);
        o_ += kFrame + 2;
        room_ = st_.width - st_.indent - 2;
        if constexpr (Encoding::kStretches) st_.hzShift = -1;
    }

    // A line's character at o_: for HZ framed, "~{", the character with bit 7 cleared, "~}",
    // stored as one word where the processor is little-endian (the two bytes after it are the
    // line break's, stored after it); for GB as it is.
    void storeCharacter(const unsigned char* from)
    {
        if constexpr (!Encoding::kStretches) {
            std::memcpy(o_, from, 2);
        } else if constexpr (std::endian::native == std::endian::little) {
            std::uint16_t character;
            std::memcpy(&character, from, 2);
            constexpr std::uint64_t kFramed = 0x7D7E00007B7EU; // "~{", two bytes, "~}"
            const std::uint64_t line = kFramed | std::uint64_t{character & 0x7F7FU} << 16;
            std::memcpy(o_, &line, 8);
        } else {
            std::memcpy(o_, "~{", 2);
            o_[2] = Encoding::gbByte(from[0]);
            o_[3] = Encoding::gbByte(from[1]);
            std::memcpy(o_ + 4, "~}", 2);
        }
    }

    WriterState& home_;
    OutputBuffer& out_;
    WriterState st_;
    const bool crlf_;
    const std::size_t lineEndLength_ = crlf_ ? 2 : 1;
    // The line end followed by spaces: with eight more spaces, what a line break writes before
    // an indentation of up to kSlack - 2.
    static constexpr std::uint64_t kEightSpaces = 0x2020202020202020U;
    const std::uint64_t jointStart_ =
        std::endian::native == std::endian::little
            ? (crlf_ ? kEightSpaces << 16 | 0x0A0DU : kEightSpaces << 8 | 0x0AU)
            : (crlf_ ? kEightSpaces >> 16 | std::uint64_t{0x0D0A} << 48
                     : kEightSpaces >> 8 | std::uint64_t{0x0A} << 56);
    // Line ends, eight with CR or sixteen without.
    const std::uint64_t lineEnds_ =
        crlf_ ? (std::endian::native == std::endian::little ? 0x0A0D0A0D0A0D0A0DU
                                                            : 0x0D0A0D0A0D0A0D0AU)
              : 0x0A0A0A0A0A0A0A0AU;
    const unsigned char* limit_;
    // The columns left on the line, the width less the column: the operations test and change
    // it alone, the width only at line breaks and where it changes.
    std::int64_t room_ = st_.width - st_.column;
    std::uint32_t separation_ =
        (st_.atSpace != 0 ? kAtSpace : 0) | (st_.wordPending != 0 ? kWordPending : 0);
    char* base_ = nullptr;
    char* o_ = nullptr;
    char* end_ = nullptr;
};

} // namespace tesselin
