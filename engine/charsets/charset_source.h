#pragma once
// The input of a run read in another character set (UTF-8, GBK, GB18030 ...) and handed on as
// GB2312 bytes, as it streams. The text is cut into pieces, converted side by side where the
// set allows it, and handed on in order: UTF-8, GB18030 and GB2312 by the project's own tables,
// GBK as GB2312 with iconv(3) for the bytes that are no GB2312 character, and every other set
// by iconv to GB18030 and from there by the tables. A character with no
// GB2312 form stops the reading, and so does a byte sequence that is no character of the set;
// the fault says where, by line and column in characters. With dropUnmappable both are left
// out and counted instead, as `iconv -c` leaves them out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/charsets/gb2312_text.h"
#include "engine/charsets/iconv_handle.h"
#include "engine/charsets/ordered_tasks.h"
#include "engine/io/text_input.h"

namespace tesselin::charsets {

// Where a character stands: its line (from 1) and the characters before it on that line.
struct TextPosition {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct InputFault {
    enum class Kind {
        NoGbForm,   // a character of the set that GB2312 lacks: codePoint
        Invalid,    // bytes that are no character of the set: bytes, those that begin none
        Incomplete, // the input ends inside a character: bytes, all that is left
        NoMemory,
    } kind = Kind::Invalid;
    TextPosition at;
    char32_t codePoint = 0;
    std::string bytes;
};

class CharsetSource final : public ByteSource {
public:
    // `from` must be a set that can be read (check with knowsCharset first).
    CharsetSource(ByteSource& raw, std::string from, bool dropUnmappable, PieceTuning tuning = {});
    ~CharsetSource() override;

    long read(char* buf, std::size_t cap) override;
    bool rewind() override;

    // Why read() returned -1 (empty after a failed read of the raw source).
    const std::optional<InputFault>& fault() const { return fault_; }
    // Characters with no GB2312 form left out so far (dropUnmappable), in the bytes handed on.
    std::uint64_t dropped() const { return dropped_; }
    // Byte sequences that are no character of the set left out so far (dropUnmappable).
    std::uint64_t droppedInvalid() const { return droppedInvalid_; }

    // True when `name` is a set that can be read: one of the tables' or one iconv converts to
    // GB18030. A name with iconv's "//" suffixes is none.
    static bool knowsCharset(const std::string& name);

private:
    // Where something was left out: its offset in the piece's GB2312 bytes.
    struct Drop {
        std::size_t at;
        bool invalid; // a byte sequence that is no character, not a character without a form
    };
    struct Piece {
        std::string gb;                  // the piece in GB2312, up to its fault if it has one
        std::string carry;               // bytes of a character cut by the piece's end
        std::vector<Drop> drops;         // where something was left out, in order
        std::uint64_t lineEnds = 0;      // LFs in gb
        std::uint64_t lastLineChars = 0; // characters after the last LF (all, without one)
        bool readFailed = false;
        std::optional<InputFault> fault; // position relative to the piece's start
    };

    Piece convertPiece(const std::string& text, bool last, IconvHandle* stream) const;
    // Converts a set of the tables into piece.gb; false when it stopped at a fault. What a
    // character cut by the text's end began is carried to the next piece unless `last`. With
    // `character`, the set is one that holds GB2312's bytes (GBK), read as GB2312, and iconv
    // from it to GB18030 tells what the other bytes are.
    bool convertDirect(charsets::DirectSet set, std::string_view text, bool last, Piece& piece,
                       IconvHandle* character) const;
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
    std::optional<charsets::DirectSet> direct_; // a set the tables read
    bool gbSuperset_;       // else a set that holds GB2312's bytes (GBK): its other bytes by iconv
    std::size_t unitBytes_; // the bytes of an invalid unit iconv refuses
    IconvHandle stream_;    // the one conversion of a set that is not cut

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
    std::uint64_t droppedInvalid_ = 0;
    std::optional<InputFault> fault_;
};

} // namespace tesselin::charsets
