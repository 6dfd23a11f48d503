#pragma once
// The input of a run read in another character set (UTF-8, GBK, GB18030 ...) and handed on as
// GB2312 bytes, as it streams. The text is cut into pieces converted with iconv(3), side by
// side where the set allows it, and handed on in order. A character with no GB2312 form stops
// the reading (or is left out and counted, with dropUnmappable), and so does a byte sequence
// that is no character of the set; the fault says where, by line and column in characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/iconv_handle.h"
#include "cli/ordered_tasks.h"
#include "engine/text_input.h"

namespace tesselin::cli {

class Gb2312Table;

// Where a character stands: its line (from 1) and the characters before it on that line.
struct TextPosition {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct InputFault {
    enum class Kind {
        NoGbForm,   // a character of the set that GB2312 lacks: codePoint
        Invalid,    // bytes that are no character of the set: bytes, from the first
        Incomplete, // the input ends inside a character: bytes, all that is left
        NoMemory,
    } kind = Kind::Invalid;
    TextPosition at;
    char32_t codePoint = 0;
    std::string bytes;
};

class CharsetSource final : public ByteSource {
public:
    // `from` must be a name iconv knows (check with knowsCharset first).
    CharsetSource(ByteSource& raw, std::string from, bool dropUnmappable, PieceTuning tuning = {});
    ~CharsetSource() override;

    long read(char* buf, std::size_t cap) override;
    bool rewind() override;

    // Why read() returned -1 (empty after a failed read of the raw source).
    const std::optional<InputFault>& fault() const { return fault_; }
    // Characters left out so far (dropUnmappable), in the bytes handed on.
    std::uint64_t dropped() const { return dropped_; }

    // True when iconv converts from `name` to GB2312.
    static bool knowsCharset(const std::string& name);

private:
    struct Piece {
        std::string gb;                  // the piece in GB2312, up to its fault if it has one
        std::string carry;               // bytes of a character cut by the piece's end
        std::vector<std::size_t> drops;  // offsets in gb where a character was left out
        std::uint64_t lineEnds = 0;      // LFs in gb
        std::uint64_t lastLineChars = 0; // characters after the last LF (all, without one)
        bool readFailed = false;
        std::optional<InputFault> fault; // position relative to the piece's start
    };

    Piece convertPiece(const std::string& text, bool last, IconvHandle* stream) const;
    void convertByIconv(const std::string& text, bool last, IconvHandle* stream,
                        Piece& piece) const;
    static void countPositions(Piece& piece);
    bool startPieces();
    bool takePiece();
    void countDrops(std::size_t upTo);

    ByteSource& raw_;
    std::string from_;
    bool dropUnmappable_;
    PieceTuning tuning_;
    bool cut_;
    bool skipBom_;
    const Gb2312Table* table_; // UTF-8 that is cut: pieces the table converts skip iconv
    IconvHandle stream_;       // the one conversion of a set that is not cut

    OrderedTasks<Piece> tasks_;
    std::string unread_;    // raw bytes read and not yet in a piece
    bool rawEnded_ = false; // the raw source is at its end (or failed)
    bool atStart_ = true;   // nothing was read since the start or the last rewind

    Piece current_;
    std::size_t delivered_ = 0; // bytes of current_.gb handed on
    std::size_t dropsCounted_ = 0;
    bool haveCurrent_ = false;
    TextPosition position_; // where current_ starts
    std::uint64_t dropped_ = 0;
    std::optional<InputFault> fault_;
};

} // namespace tesselin::cli
