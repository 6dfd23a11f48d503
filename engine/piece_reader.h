#pragma once
// The cutting of a source read in order (any source but a regular file) into the pieces of a
// parallel run (engine/parallel_run.h), by one serial reader.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/cut_points.h"
#include "engine/line_feeds.h"
#include "engine/page_bytes.h"
#include "engine/piece.h"
#include "engine/piece_scan.h"
#include "engine/scanner/start_condition.h"
#include "engine/text_input.h"

namespace tesselin::pieces {

// Reads the source in order and cuts it at the last cut of every piece's worth of bytes.
class PieceReader {
public:
    PieceReader(ByteSource& source, std::size_t pieceBytes, std::size_t longestStretch,
                StartCondition condition)
        : source_(source), pieceBytes_(pieceBytes), longestStretch_(longestStretch)
    {
        restart(condition);
    }

    // From the source's current position (its first byte) under condition, with nothing read.
    void restart(StartCondition condition)
    {
        rule_ =
            condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
        countLines_ = condition == StartCondition::HZ_ASCII;
        pending_.clear();
        ended_ = false;
        nextStart_ = ScanStart{condition, true, 1, 0};
    }

    // Reads until at least bytes are pending or the input has ended; false on a read failure.
    bool readAhead(std::size_t bytes)
    {
        while (!ended_ && pending_.size() < bytes) {
            if (!readMore()) return false;
        }
        return true;
    }

    // Makes piece the next piece; false at the end, after a read failure (failed()), or when no
    // cut came within the longest stretch (stoppedWithoutCut()): the rest is then pending() from
    // nextStart().
    bool next(Piece& piece)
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

    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    bool stoppedWithoutCut() const { return stoppedWithoutCut_; }
    std::string_view pending() const { return view(pending_); }
    const ScanStart& nextStart() const { return nextStart_; }

private:
    bool readMore()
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
            pending_.resize(
                static_cast<std::size_t>(static_cast<const char*>(eof) - pending_.data()));
            ended_ = true;
        }
        return true;
    }

    // The last cut within a piece's worth of bytes, else the last one pending (more was read
    // ahead than one piece, or a stretch without a cut went on).
    std::size_t nextCut() const
    {
        const std::string_view bytes = view(pending_);
        const std::size_t cut = lastCut(bytes.substr(0, pieceBytes_), rule_);
        return cut > 0 ? cut : lastCut(bytes, rule_);
    }

    void take(std::size_t cut, Piece& piece)
    {
        piece.index = index_++;
        piece.start = nextStart_;
        // The pending bytes become the piece's, and the rest moves into the room the piece had.
        piece.input.swap(pending_);
        pending_.assign(piece.input.begin() + static_cast<std::ptrdiff_t>(cut), piece.input.end());
        piece.input.resize(cut);
        piece.begin = 0;
        piece.end = cut;
        piece.inRoom = false;
        piece.isText = false;
        piece.skip = false;
        nextStart_.atRunStart = false;
        piece.endsInput = false;
        piece.lines = countLines_ ? countLineFeeds(view(piece.input)) : 0;
        nextStart_.firstLine += piece.lines;
        if (rule_ == CutRule::AfterBlankLines)
            nextStart_.blankLines = blankLinesBefore(view(piece.input), cut);
    }

    ByteSource& source_;
    const std::size_t pieceBytes_;
    const std::size_t longestStretch_;
    CutRule rule_ = CutRule::AfterLineFeed;
    bool countLines_ = false;
    Bytes pending_;
    bool ended_ = false;
    bool failed_ = false;
    bool stoppedWithoutCut_ = false;
    long index_ = 0;
    ScanStart nextStart_;
};

} // namespace tesselin::pieces
