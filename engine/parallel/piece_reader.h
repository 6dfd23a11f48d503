#pragma once
// The cutting of a source read in order (any source but a regular file) into the pieces of a
// parallel run (engine/parallel/parallel_run.h), by one serial reader.

#include <cstddef>
#include <string_view>

#include "engine/io/text_input.h"
#include "engine/parallel/cut_points.h"
#include "engine/parallel/page_bytes.h"
#include "engine/parallel/piece.h"
#include "engine/parallel/piece_scan.h"
#include "engine/scanner/start_condition.h"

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
    void restart(StartCondition condition);

    // Reads until at least bytes are pending or the input has ended; false on a read failure.
    bool readAhead(std::size_t bytes);

    // Makes piece the next piece; false at the end, after a read failure (failed()), or when no
    // cut came within the longest stretch (stoppedWithoutCut()): the rest is then pending() from
    // nextStart().
    bool next(Piece& piece);

    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    bool stoppedWithoutCut() const { return stoppedWithoutCut_; }
    std::string_view pending() const { return view(pending_); }
    const ScanStart& nextStart() const { return nextStart_; }

private:
    bool readMore();

    // The last cut within a piece's worth of bytes, else the last one pending (more was read
    // ahead than one piece, or a stretch without a cut went on).
    std::size_t nextCut();

    void take(std::size_t cut, Piece& piece);

    ByteSource& source_;
    const std::size_t pieceBytes_;
    const std::size_t longestStretch_;
    CutRule rule_ = CutRule::AfterLineFeed;
    bool countLines_ = false;
    Bytes pending_;
    bool ended_ = false;
    bool failed_ = false;
    bool stoppedWithoutCut_ = false;
    // The pending bytes searched for a cut in vain: a stretch without a cut is searched again
    // only from the line before the one they ended in.
    std::size_t searched_ = 0;
    long index_ = 0;
    ScanStart nextStart_;
};

} // namespace tesselin::pieces
