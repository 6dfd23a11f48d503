#include "engine/parallel/piece_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/parallel/line_feeds.h"

namespace tesselin::pieces {

void PieceReader::restart(StartCondition condition)
{
    rule_ = condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
    countLines_ = condition == StartCondition::HZ_ASCII;
    pending_.clear();
    searched_ = 0;
    ended_ = false;
    nextStart_ = ScanStart{condition, true, 1, 0};
}

bool PieceReader::readAhead(std::size_t bytes)
{
    while (!ended_ && pending_.size() < bytes) {
        if (!readMore()) return false;
    }
    return true;
}

bool PieceReader::next(Piece& piece)
{
    for (;;) {
        if (ended_ || pending_.size() >= pieceBytes_) {
            if (ended_ && pending_.empty()) return false;
            const std::size_t cut = ended_ ? pending_.size() : nextCut();
            if (cut > 0) {
                take(cut, piece);
                return true;
            }
            if (pending_.size() >= longestStretch_) {
                stoppedWithoutCut_ = true;
                return false;
            }
        }
        if (!readMore()) return false;
    }
}

bool PieceReader::readMore()
{
    const std::size_t old = pending_.size();
    // One room for all pieces (the bytes after a cut are mostly one line), so that the
    // buffers of the pieces are allocated once and then kept.
    pending_.reserve(std::max(old, pieceBytes_ / 8) + pieceBytes_ + kSentinel);
    pending_.resize(old + pieceBytes_);
    const long got = source_.read(pending_.data() + old, pieceBytes_);
    if (got < 0) {
        pending_.resize(old);
        failed_ = true;
        return false;
    }
    pending_.resize(old + static_cast<std::size_t>(got));
    if (got == 0) ended_ = true;
    // The input ends at its first 0x1A, which the text conventions handle before the cut.
    if (const void* eof = std::memchr(pending_.data() + old, 0x1A, pending_.size() - old)) {
        pending_.resize(static_cast<std::size_t>(static_cast<const char*>(eof) - pending_.data()));
        ended_ = true;
    }
    return true;
}

std::size_t PieceReader::nextCut()
{
    const std::string_view bytes = view(pending_);
    const std::size_t cut = lastCut(bytes.substr(0, pieceBytes_), rule_);
    if (cut > 0) return cut;
    // The lines that ended inside what was searched hold no cut; the one it ended in may become
    // one, and the line before it is that one's previous line.
    std::size_t from = 0;
    if (searched_ > 0) {
        const std::size_t lastLine = lastCut(bytes.substr(0, searched_), CutRule::AfterLineFeed);
        from = lastLine == 0 ? 0 : lastCut(bytes.substr(0, lastLine - 1), CutRule::AfterLineFeed);
    }
    const std::size_t later = lastCut(bytes.substr(from), rule_);
    searched_ = bytes.size();
    return later > 0 ? from + later : 0;
}

void PieceReader::take(std::size_t cut, Piece& piece)
{
    piece.index = index_++;
    piece.start = nextStart_;
    // The pending bytes become the piece's, and the rest moves into the room the piece had.
    piece.input.swap(pending_);
    pending_.assign(piece.input.begin() + static_cast<std::ptrdiff_t>(cut), piece.input.end());
    piece.input.resize(cut);
    searched_ = 0;
    piece.begin = 0;
    piece.end = cut;
    piece.inRoom = false;
    piece.lead = 0;
    piece.isText = false;
    piece.skip = false;
    nextStart_.atRunStart = false;
    piece.endsInput = false;
    piece.lines = countLines_ ? countLineFeeds(view(piece.input)) : 0;
    nextStart_.firstLine += piece.lines;
    if (rule_ == CutRule::AfterBlankLines)
        nextStart_.blankLines = blankLinesBefore(view(piece.input), cut);
}
} // namespace tesselin::pieces
