#pragma once
// The output of a run, GB2312 bytes, written on in another character set as it streams. The
// text is cut into pieces after bytes below 0x40 (never part of a GB2312 character, nor of a
// pair that the engine passes through) and converted with iconv(3), side by side where the set
// allows it, and written in order. A byte sequence that is no GB2312 character is written as
// U+FFFD (or '?' in a set without it) and counted. HZ text, all ASCII, is written as it is in
// a set where ASCII is itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/iconv_handle.h"
#include "cli/ordered_tasks.h"
#include "engine/byte_sink.h"

namespace tesselin::cli {

class Gb2312Table;

class CharsetSink final : public ByteSink {
public:
    // `to` must be a name that writes every GB2312 character (check with writesGb2312 first).
    CharsetSink(ByteSink& out, std::string to, PieceTuning tuning = {});
    ~CharsetSink() override;

    bool write(const char* data, std::size_t n) override;
    // Converts and writes what is held; false when a write failed or memory ran out.
    bool finish();

    // Byte sequences written as the replacement so far.
    std::uint64_t replaced() const { return replaced_; }
    // True when the replacement is U+FFFD, false when the set has none and it is '?'.
    bool replacesWithFffd() const { return replacement_ != "?"; }

    // True when iconv converts every GB2312 character to `name`.
    static bool writesGb2312(const std::string& name);

private:
    struct Piece {
        std::string bytes;
        std::uint64_t replaced = 0;
        bool failed = false; // no memory
    };

    Piece convertPiece(std::string gb, bool last, IconvHandle* stream) const;
    bool startPiece(std::string gb, bool last);
    bool writeOldest();

    ByteSink& out_;
    std::string to_;
    PieceTuning tuning_;
    bool cut_;
    bool gbIsItself_;          // the set holds GB2312 byte for byte (GBK): checked, not converted
    bool toUtf8_;              // the set is UTF-8: one step of conversion
    const Gb2312Table* table_; // decodes the pieces it can without iconv
    bool asciiIsItself_;       // bytes 0x00-0x7F are written unchanged
    std::string replacement_;
    IconvHandle stream_; // from UTF-8, the one conversion of a set that is not cut

    OrderedTasks<Piece> tasks_;
    std::string held_; // bytes not yet in a piece
    std::uint64_t replaced_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace tesselin::cli
