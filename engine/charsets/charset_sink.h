#pragma once
// The output of a run, GB2312 or GB18030 bytes (the characters it was given), written on in
// another character set as it streams. The text is cut into pieces after bytes below 0x40 for
// GB2312 (never part of a GB2312 character, nor of a pair that the engine passes through) and
// below 0x30 for GB18030 (never part of a character), which a parallel run converts side by
// side on its threads where the set allows it (convertStretch), and written in order.
// From GB2312: to UTF-8 by the project's own tables, kept as they are in GBK and GB18030, and
// through UTF-8 by iconv(3) to any other set. A pair of bytes from 0xA1 that GB2312 does not
// define, and any other byte from 0x80, is written as U+FFFD (or '?' in a set without it).
// From GB18030: to UTF-8 by the tables, checked and kept in GB18030, ASCII and GB2312's pairs
// kept in GB2312 (the tables say which they are), GBK's own codes kept in GBK, and by iconv
// from GB18030 otherwise. A unit that is no GB18030 character, and a character the set cannot
// hold, is written as U+FFFD (or '?').
// Each replacement is counted, and the character after it kept. HZ text, all ASCII, is written
// as it is in a set where ASCII is itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/charsets/gb2312_text.h"
#include "engine/charsets/gbk_codes.h"
#include "engine/charsets/iconv_handle.h"
#include "engine/charsets/piece_tuning.h"
#include "engine/io/byte_sink.h"
#include "engine/run_settings.h"

namespace tesselin::charsets {

class CharsetSink final : public ByteSink {
public:
    // `to` must be a name that writes every GB2312 character (check with writesGb2312 first);
    // its "//" suffixes are of no use and left off.
    CharsetSink(ByteSink& out, const std::string& to, PieceTuning tuning = {},
                GbCharacters from = GbCharacters::Gb2312);
    ~CharsetSink() override;

    bool write(const char* data, std::size_t n) override;
    // Converts and writes what is held; false when a write failed or memory ran out.
    bool finish();

    // True when the set is converted in pieces cut after a byte that is a character by itself
    // (below 0x40, or 0x30 from GB18030), which can then be converted apart (convertStretch).
    bool cutsPieces() const { return cut_; }
    // Appends one such piece, converted as write() converts it, to `to`, and adds the byte
    // sequences written as the replacement to `replaced`; safe on several threads at once, for
    // a set that cutsPieces(). False when memory ran out.
    bool convertStretch(std::string_view gb, std::string& to, std::uint64_t& replaced) const;

    // Byte sequences written as the replacement so far.
    std::uint64_t replaced() const { return replaced_; }
    // True when the replacement is U+FFFD, false when the set has none and it is '?'.
    bool replacesWithFffd() const { return replacement_ != "?"; }

    // True when every GB2312 character can be written in `name` without its "//" suffixes.
    static bool writesGb2312(const std::string& name);

private:
    struct Piece {
        std::string bytes;
        std::uint64_t replaced = 0;
        bool failed = false; // no memory
    };

    Piece convertPiece(std::string gb, bool last, IconvHandle* stream) const;
    // The GB18030 bytes `gb` written into piece.bytes in the set.
    void convertGb18030(const std::string& gb, bool last, IconvHandle* stream, Piece& piece) const;
    // GB18030 bytes appended to `out` in a GBK-like set: ASCII, GB2312's pairs and the two-byte
    // codes that are GBK's own bytes as they are, every other unit through `cd` (from GB18030);
    // returns the units written as the replacement.
    std::uint64_t writeGbk(const std::string& gb, std::string& out, IconvHandle& cd) const;
    bool writePiece(std::string gb, bool last);

    ByteSink& out_;
    std::string to_;
    GbCharacters from_;
    unsigned char cutBelow_;          // a piece ends after a byte below this
    std::optional<DirectSet> direct_; // a set the tables write
    PieceTuning tuning_;
    bool cut_;
    bool gbIsItself_; // the set holds GB2312 byte for byte (GBK, GB18030): checked, not converted
    bool toUtf8_;     // the set is UTF-8: one step of conversion
    bool asciiIsItself_; // bytes 0x00-0x7F are written unchanged
    std::string replacement_;
    IconvHandle stream_; // from UTF-8 or GB18030, the one conversion of a set that is not cut
    std::optional<GbkCodes> gbkCodes_; // GB18030 written in a GBK-like set

    std::string held_; // bytes not yet in a piece
    std::uint64_t replaced_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace tesselin::charsets
