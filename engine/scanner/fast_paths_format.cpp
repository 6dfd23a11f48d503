// The fast path of Format (engine/scanner/fast_paths.h): the tokens of whole lines and runs of
// lines taken without the automaton, each written as its rule's action writes it, wraps and
// line breaks included, into one reservation of the output, with the writer's and the
// paragraph's state held in locals until the walk stops.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/whitespace_width.h"
#include "engine/word_bytes.h"

namespace tesselin::fast_paths {

namespace {

// Rule 7's FW_NUMBER over a whole GB run from an A3 lead byte: full-width digits with at most
// one full-width period, and at least one digit. A run that is one is rule 7's token (the lower
// rule at the same length); any other run is GB text (rule 8).
bool isFullWidthNumber(const unsigned char* from, const unsigned char* to)
{
    int periods = 0;
    int digits = 0;
    for (const unsigned char* p = from; p < to; p += 2) {
        if (p[0] != byte_ranges::kFullWidthLead) return false;
        if (p[1] == byte_ranges::kFullWidthPeriod) {
            ++periods;
        } else if (byte_classes::inRange(byte_ranges::kFullWidthDigit, p[1])) {
            ++digits;
        } else {
            return false;
        }
    }
    return periods <= 1 && digits >= 1;
}

// The punctuation of rule 1: STOP_PUNCT takes the whitespace after it, OTHER_PUNCT is one byte.
// The at sign, backslash and "~" are neither (the default rule takes them alone).
bool isStopPunctuation(unsigned char c)
{
    return byte_classes::oneOf(byte_ranges::kStopPunctuation, c);
}
bool isOtherPunctuation(unsigned char c)
{
    return byte_classes::inRanges(byte_ranges::kOtherPunctuation, c);
}
bool isDigit(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kDigit, c);
}
// The classes a step's first byte is tested for first, each one range (the byte classes' Printable
// and GbLead) and tested by one compare: the class table would need its address in a register.
bool isPrintable(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kPrint, c);
}
bool isGbLead(unsigned char c)
{
    return byte_classes::inRange(byte_ranges::kGbLead, c);
}

// The bytes with each "~" twice, at `o`; the end of what was written.
[[gnu::noinline]] char* withDoubledTildes(char* o, const unsigned char* from,
                                          const unsigned char* to)
{
    for (const unsigned char* p = from; p < to; ++p) {
        *o++ = static_cast<char>(*p);
        if (*p == '~') *o++ = '~';
    }
    return o;
}

// Commits what was written from `base` to `o` (when base is not null) and reserves the output's
// largest room: its start.
[[gnu::noinline]] char* renewedReservation(OutputBuffer& out, char* base, char* o)
{
    if (base != nullptr) out.commit(static_cast<std::size_t>(o - base));
    return out.reserve(OutputBuffer::kMaxReserve);
}

// The writer's operations and the rules' actions for Format's tokens, as writer.cpp and
// rules/format.cpp do them, on a copy of the run's state and into a reservation of the output,
// both handed back by finish(). One for each output encoding and paragraph model, so that the
// walk tests neither per token.
template <bool HzOutput, bool VariableModel> class LineWriting {
public:
    // Input bytes may be read up to `limit`.
    LineWriting(RunContext& run, const unsigned char* limit)
        : run_(run), out_(run.out), st_(run.state), userWidth_(run.settings.userWidth),
          crlf_(run.out.crlfLineEnds()), limit_(limit)
    {
        renew();
    }
    // The writer's atSpace and wordPending, as bits of one value: one register for both.
    static constexpr std::uint32_t kAtSpace = 1;
    static constexpr std::uint32_t kWordPending = 2;
    LineWriting(const LineWriting&) = delete;
    LineWriting& operator=(const LineWriting&) = delete;

    // The input bytes the walk may take between two checks of the output's room (checkRoom).
    static constexpr std::size_t kChunk = 256;
    // The bytes before limit from which a step is far: its searches read a block from the token's
    // start, its copies two.
    static constexpr std::ptrdiff_t kFar = 64;
    void checkRoom() { room(0); }

    void finish()
    {
        out_.commit(static_cast<std::size_t>(o_ - base_));
        st_.column = st_.width - room_;
        st_.atSpace = (separation_ & kAtSpace) != 0 ? 1 : 0;
        st_.wordPending = (separation_ & kWordPending) != 0 ? 1 : 0;
        run_.state = st_;
    }

    // The steps' writing is instantiated for a paragraph's first line (firstLine, where the
    // variable model measures what it writes) and for its other lines; the walk keeps firstLine
    // what onFirstLine() says, and the fixed model's steps take the other lines' alone.
    bool onFirstLine() const { return st_.lineOfParagraph == 1; }

    // Rules 2 and 3: putWord of a printable stretch (its first byte is no whitespace); where
    // `inBlocks`, it is at most kBlocks bytes and kBlocks bytes from `from` are readable, and
    // holds no "~" (what HZ output doubles).
    template <bool firstLine, bool inBlocks = false>
    void word(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::int64_t>(to - from);
        if (n > room_) lineBreak();
        if ((separation_ & kWordPending) != 0) putSpace();
        if constexpr (HzOutput) shiftOut();
        room_ -= n;
        separation_ = kWordPending; // not at a space: the last byte is printable, no whitespace
        if constexpr (HzOutput && !inBlocks) {
            copyDoublingTildes<inBlocks>(from, to);
        } else {
            copy<true, inBlocks>(from, to);
        }
        measure<firstLine>(n);
    }

    // Rule 6: putSpace, and one column of the first line's measure however long the token is.
    template <bool firstLine> void whitespace()
    {
        putSpace();
        measure<firstLine>(1);
    }

    // Rule 8: putGb of breakable GB text.
    template <bool firstLine, bool inBlocks = false>
    void gbText(const unsigned char* from, const unsigned char* to)
    {
        putGbBreakable<true, inBlocks>(from, to);
        measure<firstLine>(static_cast<std::int64_t>(to - from));
    }

    // Rule 7: putGb of unbreakable GB text.
    template <bool firstLine>
    void fullWidthNumber(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::int64_t>(to - from);
        separation_ &= kAtSpace; // no word pending
        if (gbRoom() < n && !atIndent()) lineBreak();
        if constexpr (HzOutput) shiftIn();
        copyGb(from, to);
        room_ -= n;
        measure<firstLine>(n);
    }

    // Rule 1: the full-width form of the first byte, breakable; 2 on a first line in both
    // models.
    template <bool firstLine> void punctuation(unsigned char c)
    {
        // fullWidthOf: A3 and the byte with bit 7 set, but for "$" ("~" is no punctuation).
        const unsigned char bytes[2] = {c == '$' ? std::uint8_t{0xA1} : std::uint8_t{0xA3},
                                        c == '$' ? std::uint8_t{0xE7}
                                                 : static_cast<std::uint8_t>(c | 0x80)};
        putGbBreakable<false>(bytes, bytes + 2);
        if constexpr (VariableModel) {
            measure<firstLine>(2);
        } else if (st_.lineOfParagraph == 1) {
            st_.firstLineLength += 2; // counted in both models, read by the variable one alone
        }
    }

    // Rule 4: n blank lines.
    void blankLines(std::int64_t n)
    {
        st_.blankLines = n;
        st_.indent = 0;
        // n + 1 line breaks at the indentation of 0, bare line ends after the "~}" of an open
        // stretch: eight to a store of sixteen bytes.
        room(0);
        if constexpr (HzOutput) shiftOut();
        std::int64_t left = n + 1;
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
        st_.lineOfParagraph = 1;
        if constexpr (VariableModel) setWidth(userWidth_); // the fixed model's is the user's
        st_.firstLineLength = 0;
    }

    // Rule 5; `limit` is the end of the bytes that may be read. Where `inBlocks`, the whitespace
    // is at most kBlocks bytes and kBlocks bytes from `from` are readable (what the fixed model
    // copies; the variable one writes spaces or nothing).
    static constexpr bool kCopiesLeadingWhitespace = !VariableModel;
    static constexpr bool kHzOutput = HzOutput;
    static constexpr bool kVariableModel = VariableModel;
    template <bool inBlocks = false>
    void leadingWhitespace(const unsigned char* from,
                                                  const unsigned char* to,
                                                  const unsigned char* limit)
    {
        if constexpr (VariableModel) {
            // Nothing on the third and later lines of a paragraph.
            if (st_.lineOfParagraph != 1 && st_.lineOfParagraph != 2) return;
            const std::int64_t w = whitespaceWidth(from, to, limit);
            const std::int64_t even = w & ~1; // w - w % 2, as w is no less than 0
            if (st_.lineOfParagraph == 1) {
                st_.firstLineLength = even;
                putSpaces(even);
            } else {
                st_.indent = even;
            }
            return;
        }
        if (st_.blankLines == 0) lineBreak();
        st_.blankLines = 0;
        // putWord of the whitespace itself: no separator before it, written as it is.
        const auto n = static_cast<std::int64_t>(to - from);
        if (n > room_) lineBreak();
        if constexpr (HzOutput) shiftOut();
        room_ -= n;
        separation_ = kAtSpace;
        copy<true, inBlocks>(from, to);
        if constexpr (VariableModel) setWidth(userWidth_); // the fixed model's is the user's
    }

    // Rule 9.
    template <bool firstLine> void lineEnd()
    {
        ++st_.lineOfParagraph;
        if (VariableModel && firstLine) setWidth(st_.firstLineLength); // the second line's
    }

private:
    // The output's room is checked in two ways. What a write of a length known only at run time
    // (a long copy, a run of spaces, lines of GB text) asks for with room(), and may store up to
    // kSlack bytes past it. The short writes of a token (a space, a shift, a line break at a
    // short indentation, a word or GB run of up to kBlocks bytes) go unchecked: one step of the
    // walk, or one pass of a loop within a step that checks its room each pass, stores at most
    // kStepBytes unchecked; the walk checks its room every kChunk input bytes, each of its steps
    // takes at least one byte, and every check leaves kBudget bytes free after what it asked
    // for, enough for the rest of the chunk's steps.
    static constexpr std::size_t kStepBytes = 128;
    static constexpr std::size_t kSlack = 16;
    static constexpr std::size_t kBudget = (kChunk + 1) * kStepBytes + kSlack;
    // Bytes at most written after one check of a write's room.
    static constexpr std::size_t kStep = std::size_t{16} << 10;
    static constexpr std::size_t kLanes = byte_classes::kLanes;
    static constexpr std::size_t kBlocks = 2 * kLanes;
    static constexpr std::size_t kReserve = OutputBuffer::kMaxReserve;
    static_assert(kStep + kBudget <= kReserve);
    // GB text goes a line at a time where a line's room and its indentation are at most this.
    static constexpr std::int64_t kLineRoom = 1024;
    static_assert(3 * kLineRoom + 6 + kBudget <= kReserve);

    // The walk's writing keeps its state in registers only while no call sees this object and
    // nothing takes a member's address (the bytes it stores could be any object's for the
    // compiler then): the new reservation comes from a call that takes the pointers alone, every
    // member function is inlined (the walk is flattened), and std::min and std::max take copies
    // of members.
    void renew()
    {
        base_ = o_ = renewedReservation(out_, base_, o_);
        end_ = o_ + kReserve;
    }
    void room(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - o_) < n + kBudget) renew();
    }

    // Whether a text of the input (fromInput) is short enough for copyBlocks, and kBlocks bytes
    // of the input can be read from it. Texts from elsewhere (punctuation's full-width form) are
    // copied by the exact length.
    // Where `inBlocks`, the caller knows the text to be at most kBlocks bytes and kBlocks bytes
    // from `from` to be readable.
    template <bool fromInput, bool inBlocks = false>
    bool fitsBlocks(const unsigned char* from, std::size_t n) const
    {
        if constexpr (!fromInput) return false;
        if constexpr (inBlocks) return true;
        return n <= kBlocks && limit_ - from >= static_cast<std::ptrdiff_t>(kBlocks);
    }
    // A text of n <= kBlocks bytes (with kBlocks readable) as two blocks' loads and stores, as
    // it is or with bit 7 cleared: no branch on its length, the most a word or a GB run has.
    // Unchecked: the second block's store reaches kBlocks - 1 past o_.
    template <bool clearBit7>
    void copyBlocks(const unsigned char* from, std::size_t n)
    {
        const byte_classes::Block first(from);
        const byte_classes::Block second(from + byte_classes::kLanes);
        if constexpr (clearBit7) {
            first.storeClearingBit7(o_);
            second.storeClearingBit7(o_ + byte_classes::kLanes);
        } else {
            first.store(o_);
            second.store(o_ + byte_classes::kLanes);
        }
        o_ += n;
    }

    template <bool fromInput = true, bool inBlocks = false>
    void copy(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::size_t>(to - from);
        if constexpr (!fromInput) {
            // Punctuation's full-width form or a part of it: two bytes at most, unchecked.
            word_bytes::copy(o_, reinterpret_cast<const char*>(from), n);
            o_ += n;
            return;
        }
        if (fitsBlocks<fromInput, inBlocks>(from, n)) [[likely]] {
            copyBlocks<false>(from, n);
            return;
        }
        if (n <= kStep) [[likely]] {
            room(n);
            word_bytes::copy(o_, reinterpret_cast<const char*>(from), n);
            o_ += n;
            return;
        }
        while (from < to) {
            const std::size_t k = std::min(static_cast<std::size_t>(to - from), kStep);
            room(k);
            word_bytes::copy(o_, reinterpret_cast<const char*>(from), k);
            o_ += k;
            from += k;
        }
    }
    // GB text in the output's form: as it is for GB, bit 7 cleared for HZ.
    template <bool fromInput = true, bool inBlocks = false>
    void copyGb(const unsigned char* from, const unsigned char* to)
    {
        if constexpr (HzOutput) {
            if (fitsBlocks<fromInput, inBlocks>(from, static_cast<std::size_t>(to - from)))
                [[likely]] {
                copyBlocks<true>(from, static_cast<std::size_t>(to - from));
                return;
            }
            copyChanging(from, to, word_bytes::clearBit7);
        } else {
            copy<fromInput, inBlocks>(from, to);
        }
    }
    template <typename Change>
    void copyChanging(const unsigned char* from, const unsigned char* to,
                                             Change change)
    {
        const auto n = static_cast<std::size_t>(to - from);
        if (n <= kStep) [[likely]] {
            room(n);
            word_bytes::copyChanging(o_, reinterpret_cast<const char*>(from), n, change);
            o_ += n;
            return;
        }
        while (from < to) {
            const std::size_t k = std::min(static_cast<std::size_t>(to - from), kStep);
            room(k);
            word_bytes::copyChanging(o_, reinterpret_cast<const char*>(from), k, change);
            o_ += k;
            from += k;
        }
    }
    // HZ: every "~" of ASCII text written as "~~", in steps that may double every byte.
    template <bool inBlocks>
    void copyDoublingTildes(const unsigned char* from,
                                                   const unsigned char* to)
    {
        const auto n = static_cast<std::size_t>(to - from);
        if (fitsBlocks<true, inBlocks>(from, n)) [[likely]] {
            // Both blocks loaded once, for the test and the copy.
            const byte_classes::Block first(from);
            const byte_classes::Block second(from + byte_classes::kLanes);
            const std::uint32_t tildes = first.mask(ByteClass::Tilde) |
                                         second.mask(ByteClass::Tilde) << byte_classes::kLanes;
            if ((tildes & ((std::uint64_t{1} << n) - 1)) == 0) [[likely]] {
                first.store(o_);
                second.store(o_ + byte_classes::kLanes);
                o_ += n;
                return;
            }
        }
        if (!word_bytes::holds(reinterpret_cast<const char*>(from),
                               static_cast<std::size_t>(to - from), '~')) [[likely]] {
            copy(from, to);
            return;
        }
        while (from < to) {
            const std::size_t k = std::min(static_cast<std::size_t>(to - from), kStep / 2);
            room(2 * k);
            o_ = withDoubledTildes(o_, from, from + k);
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

    void shiftIn()
    {
        if (st_.hzShift != -1) {
            std::memcpy(o_, "~{", 2);
            o_ += 2;
            st_.hzShift = -1;
        }
    }
    void shiftOut()
    {
        if (st_.hzShift != -1) return;
        std::memcpy(o_, "~}", 2);
        o_ += 2;
        st_.hzShift = 1;
    }

    void lineBreak()
    {
        const auto indent = static_cast<std::size_t>(st_.indent);
        if (indent <= kLineRoom) [[likely]] {
            // "~}", CR LF, the indentation: unchecked for the indentations of the block below.
            if (indent > kSlack - 2) room(indent + 4);
            if constexpr (HzOutput) {
                if (st_.hzShift == -1) {
                    std::memcpy(o_, "~}", 2);
                    o_ += 2;
                    st_.hzShift = 1;
                }
            }
            if (indent <= kSlack - 2) [[likely]] {
                // The line end and the indentation as one block of sixteen bytes, the commonest
                // break.
                std::memcpy(o_, &jointStart_, 8);
                std::memcpy(o_ + 8, &kEightSpaces, 8);
                o_ += lineEndLength_ + indent;
            } else {
                o_[0] = crlf_ ? '\r' : '\n';
                o_[1] = '\n';
                o_ += lineEndLength_;
                storeSpaces(indent);
            }
        } else {
            if constexpr (HzOutput) shiftOut();
            room(2);
            o_[0] = crlf_ ? '\r' : '\n';
            o_[1] = '\n';
            o_ += crlf_ ? 2 : 1;
            spaces(st_.indent);
        }
        room_ = st_.width - st_.indent;
        separation_ = kAtSpace;
    }

    void putSpace()
    {
        if ((separation_ & kAtSpace) != 0 || room_ < 1) return;
        if constexpr (HzOutput) shiftOut();
        *o_++ = ' ';
        room_ -= 1;
        separation_ = kAtSpace;
    }

    // count calls of putWord(" "): a line's worth at a time, one past the width on a line
    // too narrow for any.
    void putSpaces(std::int64_t count)
    {
        if (count <= 0) return;
        if constexpr (HzOutput) shiftOut();
        while (count > 0) {
            if (room_ < 1) lineBreak();
            const std::int64_t k = std::max<std::int64_t>(1, std::min(count, room_));
            spaces(k);
            room_ -= k;
            count -= k;
        }
        separation_ = kAtSpace;
    }

    // The writer's (width - column) / 2 * 2, but rounded down where it is negative: every caller
    // takes a room of 0 or less as none.
    std::int64_t gbRoom() const { return room_ & ~1; }
    // Whether the column is the indentation's (nothing written on the line since its break).
    bool atIndent() const { return room_ == st_.width - st_.indent; }
    // The width changed, the column kept.
    void setWidth(std::int64_t width)
    {
        room_ += width - st_.width;
        st_.width = width;
    }

    // Where `inBlocks`, the text is at most kBlocks bytes and kBlocks bytes from `from` are
    // readable.
    template <bool fromInput = true, bool inBlocks = false>
    void putGbBreakable(const unsigned char* from, const unsigned char* to)
    {
        auto n = static_cast<std::int64_t>(to - from);
        separation_ &= kAtSpace; // no word pending
        // The whole text fits when the columns left hold it (its length is even, so the room,
        // the columns left rounded down to even, does too).
        if (n <= room_) [[likely]] {
            if constexpr (HzOutput) shiftIn();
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
                columns =
                    2; // no line holds a character: one goes past the width, as the writer does
            }
            if constexpr (HzOutput) shiftIn();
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
    template <bool fromInput>
    void putGbLines(const unsigned char* from, std::int64_t n)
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
            if constexpr (HzOutput) {
                std::memcpy(o_, "~{", 2);
                o_ += 2;
            }
            if (fitsBlocks<fromInput>(from, static_cast<std::size_t>(k))) [[likely]] {
                copyBlocks<HzOutput>(from, static_cast<std::size_t>(k));
            } else {
                if constexpr (HzOutput) {
                    word_bytes::copyChanging(o_, reinterpret_cast<const char*>(from),
                                             static_cast<std::size_t>(k), word_bytes::clearBit7);
                } else {
                    word_bytes::copy(o_, reinterpret_cast<const char*>(from),
                                     static_cast<std::size_t>(k));
                }
                o_ += k;
            }
            if (k == n) break;
            from += k;
            n -= k;
            if constexpr (HzOutput) {
                std::memcpy(o_, "~}", 2);
                o_ += 2;
            }
            o_[0] = crlf_ ? '\r' : '\n';
            o_[1] = '\n';
            o_ += crlf_ ? 2 : 1;
            storeSpaces(indent);
        }
        room_ = st_.width - st_.indent - k;
        if constexpr (HzOutput) st_.hzShift = -1;
        // atSpace 1 and wordPending 0 from the line breaks.
    }

    // Lines of at most kLanes bytes written after one check of the output's room.
    static constexpr std::size_t kShortChunkLines = 512;
    static_assert(kShortChunkLines * (4 + kLanes + 2 + kSlack - 2) + 2 + kLanes + kBudget <=
                  kReserve);

    // putGbLines where each line's part is at most a block (perLine <= kLanes) and the
    // indentation fits the line break's block, with a block readable from the text's end: each
    // line is "~{" (HZ), its part as one block's store (bit 7 cleared for HZ), "~}" (HZ), then
    // the line end and the indentation as one block; each store reaches past the line's bytes,
    // and the next line's overwrite what they left.
    void putGbShortLines(const unsigned char* from, std::int64_t n, std::int64_t perLine)
    {
        constexpr std::size_t kAt = HzOutput ? 2 : 0; // where the part goes
        const auto part = static_cast<std::size_t>(perLine);
        const std::size_t breakAt = kAt + part + (HzOutput ? 2 : 0);
        const std::size_t length = breakAt + lineEndLength_ + static_cast<std::size_t>(st_.indent);
        // The lines with a break after them, a chunk at a time with one check of the room: the
        // last line's stores reach kAt + kLanes past its start.
        auto broken = static_cast<std::size_t>((n - 1) / perLine);
        const auto last = static_cast<std::size_t>(n) - broken * part;
        while (broken != 0) {
            const std::size_t k = std::min(broken, kShortChunkLines);
            room(k * length + kAt + kLanes);
            for (std::size_t i = 0; i < k; ++i) {
                const byte_classes::Block block(from);
                if constexpr (HzOutput) {
                    std::memcpy(o_, "~{", 2);
                    block.storeClearingBit7(o_ + kAt);
                    std::memcpy(o_ + kAt + part, "~}", 2);
                } else {
                    block.store(o_);
                }
                std::memcpy(o_ + breakAt, &jointStart_, 8);
                std::memcpy(o_ + breakAt + 8, &kEightSpaces, 8);
                o_ += length;
                from += part;
            }
            broken -= k;
        }
        const byte_classes::Block block(from);
        if constexpr (HzOutput) {
            std::memcpy(o_, "~{", 2);
            block.storeClearingBit7(o_ + kAt);
            st_.hzShift = -1;
        } else {
            block.store(o_);
        }
        o_ += kAt + last;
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
    // GB; each is stored from a template, its character in place, the last without its break.
    void putGbCharacterLines(const unsigned char* from, std::int64_t n)
    {
        constexpr std::size_t kAt = HzOutput ? 2 : 0; // where the character goes
        const auto indent = static_cast<std::size_t>(st_.indent);
        if (indent <= kSlack - 2) [[likely]] {
            // The commonest indentations need no template: "~{" and "~}" (HZ) and the character
            // stored around the line break's block.
            constexpr std::size_t kBreakAt = HzOutput ? 6 : 2;
            const std::size_t length = kBreakAt + lineEndLength_ + indent;
            // The lines with a break after them, a chunk at a time with one check of the room:
            // each line's stores reach kBreakAt + 16 bytes past its start, no more than the
            // next line's start plus kBreakAt.
            auto broken = static_cast<std::size_t>(n / 2 - 1);
            for (;;) {
                const std::size_t k = std::min(broken, kChunkLines);
                room(k * length + kBreakAt);
                // Ended at a pointer: with a count, the compiler makes the loop vector code
                // behind tests of overlap, dearer for the few lines most GB runs make.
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
            o_ += kAt + 2;
            room_ = st_.width - st_.indent - 2;
            if constexpr (HzOutput) st_.hzShift = -1;
            return;
        }
        char line[kLineBlock];
        std::memset(line, ' ', kLineBlock);
        std::size_t length = 0;
        if constexpr (HzOutput) {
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
            o_[kAt] = static_cast<char>(HzOutput ? from[0] & 0x7F : from[0]);
            o_[kAt + 1] = static_cast<char>(HzOutput ? from[1] & 0x7F : from[1]);
            if (n == 2) break;
            o_ += length;
            from += 2;
            n -= 2;
        }
        o_ += kAt + 2;
        room_ = st_.width - st_.indent - 2;
        if constexpr (HzOutput) st_.hzShift = -1;
        // atSpace 1 and wordPending 0 from the line breaks.
    }

    // A line's character at o_: for HZ framed, "~{", the character with bit 7 cleared, "~}",
    // stored as one word where the processor is little-endian (the two bytes after it are the
    // line break's, stored after it); for GB as it is.
    void storeCharacter(const unsigned char* from)
    {
        if constexpr (!HzOutput) {
            std::memcpy(o_, from, 2);
        } else if constexpr (std::endian::native == std::endian::little) {
            std::uint16_t character;
            std::memcpy(&character, from, 2);
            constexpr std::uint64_t kFrame = 0x7D7E00007B7EU; // "~{", two bytes, "~}"
            const std::uint64_t line = kFrame | std::uint64_t{character & 0x7F7FU} << 16;
            std::memcpy(o_, &line, 8);
        } else {
            std::memcpy(o_, "~{", 2);
            o_[2] = static_cast<char>(from[0] & 0x7F);
            o_[3] = static_cast<char>(from[1] & 0x7F);
            std::memcpy(o_ + 4, "~}", 2);
        }
    }

    template <bool firstLine> void measure(std::int64_t length)
    {
        if constexpr (VariableModel && firstLine) st_.firstLineLength += length;
    }

    RunContext& run_;
    OutputBuffer& out_;
    WriterState st_;
    const std::int64_t userWidth_;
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
    const unsigned char* const limit_;
    // The columns left on the line, the width less the column: the steps test and change it
    // alone, the width only at line breaks and where it changes.
    std::int64_t room_ = st_.width - st_.column;
    std::uint32_t separation_ =
        (st_.atSpace != 0 ? kAtSpace : 0) | (st_.wordPending != 0 ? kWordPending : 0);
    char* base_ = nullptr;
    char* o_ = nullptr;
    char* end_ = nullptr;
};

// Where a step far from limit finds the end of its token: within the kBlocks bytes from its
// start (two blocks, read without a test of the bytes left), as a mask over those bytes of where
// the token cannot go on (0 where it goes on past them). A longer token is taken by the near
// step, whose searches have no bound.
inline std::uint32_t farEndOfClass(ByteClass c, const unsigned char* from)
{
    const std::uint32_t m = ~byte_classes::mask(c, from) & 0xFFFFU;
    if (m != 0) [[likely]]
        return m;
    return (~byte_classes::mask(c, from + byte_classes::kLanes) & 0xFFFFU) << byte_classes::kLanes;
}
inline std::uint32_t farEndOfGbRun(const unsigned char* from)
{
    const std::uint32_t breaks = pairBreaks<PairKind::Gb>(byte_classes::Block(from));
    if (breaks != 0) [[likely]]
        return breaks;
    return pairBreaks<PairKind::Gb>(byte_classes::Block(from + byte_classes::kLanes))
           << byte_classes::kLanes;
}

// The walk's position and the line feeds it took, what it hands back besides the writing.
struct WalkPosition {
    const unsigned char* p;
    long lineFeeds;
};

// What a step did: took its token (or tokens), stopped the walk, (far steps only) left a token
// too long for its searches to the near step, or took tokens that moved the walk onto a
// paragraph's first line or off it (in the variable model, whose steps differ there).
enum class Stepped : unsigned char { Taken, Stop, Near, Switch };

// The step at a line start whose first byte is whitespace or an LF: rule 4, blank lines
// (WS* LF)+ to the last LF that a line of WS* LF ends, and rule 5, the leading whitespace before
// the line's first other byte (after the blank lines, if any). Where `far`, at least kFar bytes
// from limit.
template <bool far, typename Writing>
inline Stepped lineStartStep(Writing& writing, WalkPosition& walk,
                                                    const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char* w;
    if constexpr (far) {
        const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, p);
        if (m == 0) [[unlikely]]
            return lineStartStep<false>(writing, walk, limit);
        w = p + std::countr_zero(m);
    } else {
        w = firstNotIn(ByteClass::Whitespace, p, limit);
    }
    const unsigned char* lineStart = p;
    std::int64_t blank = 0;
    while (w != limit && *w == '\n') {
        lineStart = w + 1;
        ++blank;
        w = firstNotIn(ByteClass::Whitespace, lineStart, limit);
    }
    if (w == limit) return Stepped::Stop; // one more blank line may follow
    if (blank > 0) {
        writing.blankLines(blank);
        walk.lineFeeds += blank;
        p = lineStart; // at a line start still
        if (w == p) return Stepped::Taken;
        if constexpr (far && Writing::kCopiesLeadingWhitespace) {
            // Whitespace after blank lines: not found within the two blocks a far copy reads.
            writing.leadingWhitespace(p, w, limit);
            p = w;
            return Stepped::Taken;
        }
    }
    writing.template leadingWhitespace<far>(p, w, limit);
    p = w;
    return Stepped::Taken;
}

// One step from walk.p, where `far` at least kFar bytes from limit (its searches from p and its
// copies from p need no test of the bytes left): a token, with the single space after a word or
// GB text, or with the blank lines and leading whitespace after an LF. Every token must end
// before `limit`: the byte that ends it has to be read, or the token could go on after the next
// read. The walk is never at a line start before whitespace here: the step that took the LF (or
// the walk's beginning) took what a line start begins with. Inline, with the walk's state passed
// by reference rather than captured: an object whose address is stored (in a lambda's closure)
// stays in memory, its members out of the registers.
template <bool far, bool firstLine, typename Writing>
inline Stepped step(Writing& writing, WalkPosition& walk,
                                           const unsigned char* limit)
{
    const unsigned char*& p = walk.p;
    const unsigned char c = *p;
    if (isPrintable(c)) {
        const unsigned char* r;
        if constexpr (far) {
            // For HZ output the printable bytes but "~": a stretch that holds one (HZ doubles
            // it) goes to the near step, so that a far step's words have none.
            const std::uint32_t m =
                farEndOfClass(Writing::kHzOutput ? ByteClass::PlainText : ByteClass::Printable, p);
            if (m == 0) [[unlikely]]
                return Stepped::Near;
            r = p + std::countr_zero(m);
            if (Writing::kHzOutput && *r == '~') [[unlikely]]
                return Stepped::Near;
        } else {
            r = firstNotIn(ByteClass::Printable, p, limit);
            if (r == limit) return Stepped::Stop;
        }
        // Rules 2 and 3 (one action): a printable stretch of three or more bytes is one word
        // whatever it holds, and no other rule matches as long; a shorter one when it is
        // letters and digits, or a number of a digit and a period.
        if (r - p >= 3 || shortStretchIsOneWord(p, r) ||
            (r - p == 2 && ((isDigit(p[0]) && p[1] == byte_ranges::kPeriod) ||
                            (p[0] == byte_ranges::kPeriod && isDigit(p[1]))))) {
            writing.template word<firstLine, far>(p, r);
            p = r;
            // The commonest next token, one space before the next word: rule 6 at once.
            if ((far || limit - r > 1) && *r == ' ' && !isIn(ByteClass::Whitespace, r[1])) {
                writing.template whitespace<firstLine>();
                ++p;
            }
        } else if (isIn(ByteClass::Alnum, c)) {
            writing.template word<firstLine>(p, p + 1); // a letter or digit before punctuation
            ++p;
        } else if (isStopPunctuation(c)) {
            // Rule 1 with the whitespace after it, which only a stretch of one can have.
            const unsigned char* e = p + 1;
            if (r - p == 1) {
                if constexpr (far) {
                    const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, r);
                    if (m == 0) [[unlikely]]
                        return Stepped::Near;
                    e = r + std::countr_zero(m);
                } else {
                    e = firstNotIn(ByteClass::Whitespace, r, limit);
                    if (e == limit) return Stepped::Stop;
                }
            }
            writing.template punctuation<firstLine>(c);
            p = e;
        } else if (isOtherPunctuation(c)) {
            writing.template punctuation<firstLine>(c);
            ++p;
        } else {
            return Stepped::Stop; // the at sign, backslash and "~" alone: the default rule's
        }
        return Stepped::Taken;
    }
    if (isGbLead(c)) {
        // GB_CHAR+, whole, once the bytes after it that could go on with it are read (a lead
        // byte needs the byte after it): rule 7's when it is a full-width number, else 8's.
        const unsigned char* r;
        if constexpr (far) {
            const std::uint32_t breaks = farEndOfGbRun(p);
            if (breaks == 0) [[unlikely]]
                return Stepped::Near;
            r = p + wholePairs(breaks);
            if (r == p) return Stepped::Stop;
        } else {
            r = endOfPairRun<PairKind::Gb>(p, limit);
            if (r == p || r == limit || (limit - r < 2 && isIn(ByteClass::GbLead, *r)))
                return Stepped::Stop;
        }
        if (c == byte_ranges::kFullWidthLead && isFullWidthNumber(p, r)) {
            writing.template fullWidthNumber<firstLine>(p, r);
            p = r;
            return Stepped::Taken;
        }
        writing.template gbText<firstLine, far>(p, r);
        p = r;
        // The commonest next token after GB text too: rule 6 at once.
        if ((far || limit - r > 1) && *r == ' ' && !isIn(ByteClass::Whitespace, r[1])) {
            writing.template whitespace<firstLine>();
            ++p;
        }
        return Stepped::Taken;
    }
    if (c == '\n') {
        writing.template lineEnd<firstLine>(); // rule 9 (at line start, an LF is a blank line)
        ++walk.lineFeeds;
        ++p;
        // What the next line begins with, at once where it is whitespace or a blank line.
        if ((far || p != limit) && (*p == '\n' || isIn(ByteClass::Whitespace, *p))) {
            if (lineStartStep<far>(writing, walk, limit) == Stepped::Stop) return Stepped::Stop;
        }
        if constexpr (Writing::kVariableModel) {
            if (writing.onFirstLine() != firstLine) return Stepped::Switch;
        }
        return Stepped::Taken;
    }
    if (isIn(ByteClass::Whitespace, c)) {
        const unsigned char* r;
        if constexpr (far) {
            const std::uint32_t m = farEndOfClass(ByteClass::Whitespace, p);
            if (m == 0) [[unlikely]]
                return Stepped::Near;
            r = p + std::countr_zero(m);
        } else {
            r = firstNotIn(ByteClass::Whitespace, p, limit);
            if (r == limit) return Stepped::Stop;
        }
        writing.template whitespace<firstLine>(); // rule 6
        p = r;
        return Stepped::Taken;
    }
    return Stepped::Stop; // bytes no rule takes
}

// How a run of steps ended: at its end, where the walk stops, or where a step switched onto a
// paragraph's first line or off it.
enum class Walked : unsigned char { End, Stop, Switch };

// The steps up to `end`, a chunk at a time, each chunk after a check of the output's room (every
// step takes at least one byte), while the walk is on a first line (firstLine) or on others. A
// far step leaves a token longer than its searches go to the near step.
template <bool far, bool firstLine, typename Writing>
inline Walked stepsOnLines(Writing& writing, WalkPosition& walk,
                                                  const unsigned char* end,
                                                  const unsigned char* limit)
{
    while (walk.p < end) {
        writing.checkRoom();
        const unsigned char* const check =
            walk.p + std::min<std::ptrdiff_t>(end - walk.p, Writing::kChunk);
        while (walk.p < check) {
            Stepped s = step<far, firstLine>(writing, walk, limit);
            if (s == Stepped::Taken) [[likely]]
                continue;
            if (s == Stepped::Stop) return Walked::Stop;
            if constexpr (far) {
                if (s == Stepped::Near) {
                    s = step<false, firstLine>(writing, walk, limit);
                    if (s == Stepped::Stop) return Walked::Stop;
                }
            }
            if (Writing::kVariableModel && s == Stepped::Switch) return Walked::Switch;
        }
    }
    return Walked::End;
}

// The steps up to `end`; false where the walk stops. The variable model's steps switch between
// those of a first line and the others'; the fixed model's measure nothing.
template <bool far, typename Writing>
inline bool steps(Writing& writing, WalkPosition& walk,
                                         const unsigned char* end, const unsigned char* limit)
{
    if constexpr (!Writing::kVariableModel) {
        return stepsOnLines<far, false>(writing, walk, end, limit) == Walked::End;
    } else {
        for (;;) {
            const Walked w = writing.onFirstLine()
                                 ? stepsOnLines<far, true>(writing, walk, end, limit)
                                 : stepsOnLines<far, false>(writing, walk, end, limit);
            if (w != Walked::Switch) return w == Walked::End;
        }
    }
}

// Flattened: the searches and copies it calls inline into the walk. The steps far from limit
// first.
template <bool hz, bool variable>
[[gnu::flatten]] Taken walk(RunContext& run, const unsigned char* from, const unsigned char* limit,
                            bool atLineStart)
{
    using Writing = LineWriting<hz, variable>;
    Writing writing(run, limit);
    WalkPosition walk{from, 0};
    // A line start at the walk's beginning, as the step after an LF takes it.
    if (!atLineStart || from == limit || (*from != '\n' && !isIn(ByteClass::Whitespace, *from)) ||
        (writing.checkRoom(), lineStartStep<false>(writing, walk, limit) != Stepped::Stop)) {
        if (limit - walk.p <= Writing::kFar ||
            steps<true>(writing, walk, limit - Writing::kFar, limit))
            steps<false>(writing, walk, limit, limit);
    }
    writing.finish();
    // At a line start where it began at one and took nothing, or where it took an LF last (every
    // byte before p is one it took).
    const bool endsAtLineStart = walk.p == from ? atLineStart : walk.p[-1] == '\n';
    return Taken{walk.p, walk.lineFeeds, endsAtLineStart, StartCondition::FORMAT};
}

} // namespace

Taken formatTokens(RunContext& run, const unsigned char* from, const unsigned char* limit,
                   bool atLineStart)
{
    // The fixed model's width is the user's throughout (the rules set no other); the walk keeps
    // it so and takes nothing where it is not.
    if (!run.out.ready() ||
        (run.settings.fixedMode != 0 && run.state.width != run.settings.userWidth))
        return Taken{from, 0, atLineStart, StartCondition::FORMAT};
    const bool hz = run.settings.gbOutput == kHz;
    if (run.settings.fixedMode == 0) {
        return hz ? walk<true, true>(run, from, limit, atLineStart)
                  : walk<false, true>(run, from, limit, atLineStart);
    }
    return hz ? walk<true, false>(run, from, limit, atLineStart)
              : walk<false, false>(run, from, limit, atLineStart);
}

} // namespace tesselin::fast_paths
