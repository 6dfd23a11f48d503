#pragma once
// The input of a run read in another character set (UTF-8, GBK, GB18030 ...) and handed on as
// GB2312 or GB18030 bytes (the target): the run's input stage (engine/input_stage.h), which the
// run reads through a StagedSource (engine/parallel/staged_source.h). The text is cut into
// pieces after a byte below 0x30 where the set allows it, which then convert side by side on the
// run's threads: UTF-8, GB18030 and GB2312 by the project's own tables, GBK as GB2312 with
// iconv(3) for the bytes that are no GB2312 character (for GB18030, its two-byte codes that are
// GB18030's own bytes copied, GbkCodes), and every other set by iconv to GB18030 (and from there
// by the tables to GB2312), as one stream. A byte sequence that is no character of the set stops
// the reading, and so does a character the target lacks (for GB18030, one of 24 private-use
// characters); the fault says where, by line and column in characters. With dropUnmappable both
// are left out and counted instead, as `iconv -c` leaves them out. The pieces are the same at
// every job count, and so are the fault and the counts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/charsets/gb2312_text.h"
#include "engine/charsets/gbk_codes.h"
#include "engine/charsets/iconv_handle.h"
#include "engine/input_stage.h"
#include "engine/run_settings.h"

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
    friend bool operator==(const InputFault&, const InputFault&) = default;
};

class CharsetSource final : public InputStage {
public:
    // `from` must be a set that can be read (check with knowsCharset first). Without `cut`, even
    // a set that could be cut is one stream (tests compare the two).
    CharsetSource(std::string from, bool dropUnmappable, bool cut = true,
                  GbCharacters target = GbCharacters::Gb2312);
    ~CharsetSource() override;

    std::unique_ptr<InputStage::Piece> newPiece() const override;
    bool cutsPieces() const override { return cut_; }
    std::size_t lastCut(std::string_view raw) const override;
    void convert(std::string_view raw, bool first, bool last,
                 InputStage::Piece& piece) const override;
    void handedOn(InputStage::Piece& piece, std::size_t bytes) override;
    void restart() override;

    // Why the reading stopped, once it did at a fault.
    const std::optional<InputFault>& fault() const { return fault_; }
    // Characters the target lacks left out so far (dropUnmappable), in the bytes handed on.
    std::uint64_t dropped() const { return dropped_; }
    // Byte sequences that are no character of the set left out so far (dropUnmappable).
    std::uint64_t droppedInvalid() const { return droppedInvalid_; }

    // True when `name` is a set that can be read: one of the tables' or one iconv converts to
    // GB18030. A name with iconv's "//" suffixes is none.
    static bool knowsCharset(const std::string& name);

private:
    // Where something was left out: its offset in the piece's bytes.
    struct Drop {
        std::size_t at;
        bool invalid; // a byte sequence that is no character, not a character without a form
    };
    struct Piece final : InputStage::Piece {
        // text: the piece in the target, up to its fault if it has one
        std::vector<Drop> drops;         // where something was left out, in order
        std::uint64_t lineEnds = 0;      // LFs in text
        std::uint64_t lastLineChars = 0; // characters after the last LF (all, without one)
        std::optional<InputFault> fault; // position relative to the piece's start
        std::size_t dropsCounted = 0;    // drops counted as handed on (in input order)
    };

    // One piece of raw text converted: what a character cut by its end began is carried to the
    // next piece unless `last`. A set that is not cut converts through `stream`, the one
    // conversion of the whole input.
    void convertPiece(std::string_view text, bool last, IconvHandle* stream, Piece& piece) const;
    // Converts a set of the tables into piece.text, in the target; false when it stopped at a
    // fault. What a
    // character cut by the text's end began is carried to the next piece unless `last`. With
    // `character`, the set is one that holds GB2312's bytes (GBK), read as GB2312, and iconv
    // from it to GB18030 tells what the other bytes are.
    bool convertDirect(charsets::DirectSet set, std::string_view text, bool last, Piece& piece,
                       IconvHandle* character) const;
    void convertByIconv(std::string_view text, bool last, IconvHandle* stream, Piece& piece) const;
    // The character of a GBK-like set at the start of `text`, which begins no GB2312 character,
    // appended to piece.text at `written` when the target holds it (both move past it); otherwise
    // where the reading stops.
    std::optional<charsets::Stop> takeGbkCharacter(IconvHandle& character, std::string_view& text,
                                                   Piece& piece, std::size_t& written) const;
    static void endAtEndOfInput(Piece& piece);
    void countPositions(Piece& piece) const;
    void countDrops(Piece& piece, std::size_t upTo);

    std::string from_;
    bool dropUnmappable_;
    GbCharacters target_;
    bool cut_;
    bool skipBom_;
    std::optional<charsets::DirectSet> direct_; // a set the tables read
    bool gbSuperset_;       // else a set that holds GB2312's bytes (GBK): its other bytes by iconv
    std::size_t unitBytes_; // the bytes of an invalid unit iconv refuses
    std::optional<GbkCodes> gbkCodes_; // for a GBK-like set read as GB18030
    // The one conversion of a set that is not cut, whose pieces convert in order on one thread.
    mutable IconvHandle stream_;

    TextPosition position_; // where the next piece handed on starts
    std::uint64_t dropped_ = 0;
    std::uint64_t droppedInvalid_ = 0;
    std::optional<InputFault> fault_;
};

} // namespace tesselin::charsets
