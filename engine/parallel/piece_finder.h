#pragma once
// The cutting of a source read by offset (a regular file) into the pieces of a parallel run
// (engine/parallel/parallel_run.h): a serial stage reads only a window before each piece's end, and
// each piece's thread reads only the bytes no window read.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/io/text_input.h"
#include "engine/parallel/cut_points.h"
#include "engine/parallel/page_bytes.h"
#include "engine/parallel/piece.h"
#include "engine/parallel/piece_scan.h"
#include "engine/parallel/room_pool.h"
#include "engine/scanner/start_condition.h"

namespace tesselin::pieces {

// Cuts a source read by offset into pieces without reading them: one serial stage reads only a
// window of the bytes before each piece's aimed end and finds the last cut in it, and each
// piece is then read and converted on one thread, side by side with the others. Every byte is
// read from the source once: the finder keeps what it read and hands it to the pieces, whose
// threads read only the bytes no window looked at, so that the bytes a cut was decided on are
// the bytes converted even when another process rewrites the file meanwhile. Two things only
// reading all of a piece tells are settled in the writer's order: where the input ends (its
// first 0x1A, or a read that comes short), and, for HZ, the LF bytes before a piece, which only
// its diagnostics use.
class PieceFinder {
public:
    PieceFinder(PositionalSource& source, RoomPool& rooms, std::size_t pieceBytes,
                std::size_t longestStretch)
        : source_(source), rooms_(rooms), pieceBytes_(pieceBytes), longestStretch_(longestStretch)
    {
        // The farthest a window ends from a piece's first byte: the bytes kept never move to
        // a larger room.
        known_.reserve(std::max(pieceBytes_, longestStretch_));
    }

    void restart(StartCondition condition);

    // Makes piece the next one, from the last cut on to the next, with the bytes the windows
    // read of it; false at the end, once the input ended (inputEnded()), after a read failure
    // (failed()), or when no cut came within the longest stretch (stoppedWithoutCut()).
    bool next(Piece& piece);

    // Reads the rest of the piece, on any thread: ends it at the input's end (its first 0x1A,
    // or where the input came short of the piece) and counts its LF bytes for HZ.
    void read(Piece& piece);

    // Stops the cutting: the input ended in a piece already cut.
    void stop() { over_.store(true); }
    bool failed() const { return failed_; }
    bool stoppedWithoutCut() const { return stoppedWithoutCut_; }
    // After stoppedWithoutCut(): the rest of the input is restRead(), the bytes read of it
    // already, then the source from restOffset() on, scanned from nextStart().
    std::string_view restRead() const { return {known_.data(), headEnd_}; }
    long long restOffset() const { return nextOffset_ + static_cast<long long>(headEnd_); }
    const ScanStart& nextStart() const { return nextStart_; }

private:
    // The first piece's bytes; each piece after it twice as many, up to a piece's.
    static constexpr std::size_t kFirstPieceBytes = std::size_t{16} << 10;
    // Bytes read for a window at first; twice as many each time they hold no cut.
    static constexpr std::size_t kWindow = std::size_t{4} << 10;

    struct Cut {
        long long at = 0;            // the next piece's first byte
        std::int32_t blankLines = 0; // of the blank-line token before it (Format)
        bool atEnd = false;          // at the input's end
        bool none = false;           // no cut within the longest stretch
        bool failed = false;         // a read failed
    };

    // The last cut before from + a piece's bytes, or before the next piece's bytes when there is
    // none, and so on up to the longest stretch.
    Cut nextCut(long long from);

    // The last cut in [from, from + aim), which starts at a cut, looked for in windows that end
    // at the aim and grow until they hold one; at == from when there is none.
    Cut lastCutBefore(long long from, std::size_t aim);

    struct Known {
        bool failed = false; // a read failed
        bool ended = false;  // a read came short: the input ends at end
        std::size_t end = 0;
    };

    // Makes the bytes at [low, high) from the next piece's first byte known, reading from the
    // source only those no window read before: the tail then runs from low (or the tail's
    // start, if before) to high (or the tail's end, if after), or joins the head.
    Known know(std::size_t low, std::size_t high);

    // Reads [begin, end) into known_; ended at the offset where a read came short.
    Known fill(std::size_t begin, std::size_t end);

    // The tail is now [begin, end); it joins the head where they meet.
    void setTail(std::size_t begin, std::size_t end);

    // Copies the bytes the windows read of the piece into it, so that its thread reads only
    // the others, and keeps those after it for the next piece. The piece ends in the last
    // window, at a cut or where the input ended in it, and its thread reads the bytes between
    // the head and the tail; or, when the input ended before that window, where the window
    // began, and its thread reads the bytes after the head (and comes short).
    void handOver(Piece& piece);

    // Forgets the bytes before distance n, the next piece's first byte, which becomes 0.
    void moveTo(std::size_t n);

    PositionalSource& source_;
    RoomPool& rooms_;
    const std::size_t pieceBytes_;
    const std::size_t longestStretch_;
    CutRule rule_ = CutRule::AfterLineFeed;
    bool countLines_ = false;
    long long nextOffset_ = 0; // of the next piece
    std::atomic<bool> over_{false};
    bool failed_ = false;
    bool stoppedWithoutCut_ = false;
    // The bytes read from nextOffset_ on, each at its distance from it: the head [0, headEnd_)
    // and the tail [tailBegin_, tailEnd_) (none when they are equal), the bytes between them
    // not read.
    Bytes known_;
    std::size_t headEnd_ = 0;
    std::size_t tailBegin_ = 0;
    std::size_t tailEnd_ = 0;
    long index_ = 0;
    ScanStart nextStart_;
};

} // namespace tesselin::pieces
