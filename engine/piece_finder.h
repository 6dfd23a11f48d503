#pragma once
// The cutting of a source read by offset (a regular file) into the pieces of a parallel run
// (engine/parallel_run.h): a serial stage reads only a window before each piece's end, and each
// piece's thread reads only the bytes no window read.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/cut_points.h"
#include "engine/line_feeds.h"
#include "engine/page_bytes.h"
#include "engine/piece.h"
#include "engine/piece_scan.h"
#include "engine/room_pool.h"
#include "engine/scanner/start_condition.h"
#include "engine/text_input.h"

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

    void restart(StartCondition condition)
    {
        rule_ =
            condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
        countLines_ = condition == StartCondition::HZ_ASCII;
        nextStart_ = ScanStart{condition, true, 1, 0};
        nextOffset_ = 0;
        headEnd_ = 0;
        tailBegin_ = 0;
        tailEnd_ = 0;
    }

    // Makes piece the next one, from the last cut on to the next, with the bytes the windows
    // read of it; false at the end, once the input ended (inputEnded()), after a read failure
    // (failed()), or when no cut came within the longest stretch (stoppedWithoutCut()).
    bool next(Piece& piece)
    {
        if (over_.load() || failed_) return false;
        const long long from = nextOffset_;
        const Cut cut = nextCut(from);
        if (cut.failed) {
            failed_ = true;
            return false;
        }
        if (cut.none) {
            stoppedWithoutCut_ = true;
            over_.store(true);
            return false;
        }
        // An input that ends at a cut: nothing more to convert, unless it is all there is.
        if (cut.at == from && !nextStart_.atRunStart) {
            over_.store(true);
            return false;
        }
        piece.skip = false;
        piece.isText = false;
        piece.index = index_++;
        piece.start = nextStart_;
        piece.offset = from;
        piece.begin = 0;
        piece.end = static_cast<std::size_t>(cut.at - from);
        piece.inRoom = piece.end + kSentinel <= RoomPool::kRoomBytes;
        if (piece.inRoom) {
            if (piece.room == nullptr) piece.room = rooms_.take();
        } else {
            piece.input.resize(piece.end + kSentinel);
        }
        handOver(piece);
        nextStart_.atRunStart = false;
        nextStart_.blankLines = cut.blankLines;
        nextOffset_ = cut.at;
        if (cut.atEnd) over_.store(true);
        return true;
    }

    // Reads the rest of the piece, on any thread: ends it at the input's end (its first 0x1A,
    // or where the input came short of the piece) and counts its LF bytes for HZ.
    void read(Piece& piece)
    {
        piece.readFailed = false;
        piece.endsInput = false;
        piece.lines = 0;
        std::size_t got = piece.unreadBegin;
        while (got < piece.unreadEnd) {
            const long n = source_.readAt(piece.bytes() + got, piece.unreadEnd - got,
                                          piece.offset + static_cast<long long>(got));
            if (n < 0) {
                piece.readFailed = true;
                over_.store(true);
                return;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < piece.unreadEnd) {
            piece.end = got; // the input is shorter than it was when the piece was cut
            piece.endsInput = true;
        }
        if (const void* eof = std::memchr(piece.bytes(), 0x1A, piece.end)) {
            piece.end = static_cast<std::size_t>(static_cast<const char*>(eof) - piece.bytes());
            piece.endsInput = true;
        }
        if (piece.endsInput) over_.store(true);
        if (countLines_) piece.lines = countLineFeeds(bytesOf(piece));
    }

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
    Cut nextCut(long long from)
    {
        // Twice as far each time: the windows of a long stretch without a cut end far apart.
        // The first pieces are smaller, so that the writer starts sooner: it waits for the
        // first piece, converted while code and pages are still cold.
        const std::size_t first = std::min(pieceBytes_, kFirstPieceBytes << std::min(index_, 8L));
        for (std::size_t aim = first;; aim = std::min(2 * aim, longestStretch_)) {
            const Cut cut = lastCutBefore(from, aim);
            if (cut.failed || cut.atEnd || cut.at > from) return cut;
            if (aim >= longestStretch_) return Cut{0, 0, false, true, false};
        }
    }

    // The last cut in [from, from + aim), which starts at a cut, looked for in windows that end
    // at the aim and grow until they hold one; at == from when there is none.
    Cut lastCutBefore(long long from, std::size_t aim)
    {
        for (std::size_t window = kWindow;; window *= 2) {
            const std::size_t low = aim > window ? aim - window : 0;
            const Known known = know(low, aim);
            if (known.failed) return Cut{0, 0, false, false, true};
            // The input ends in the window: the piece ends there. The blank-line token before
            // the end is of no later piece.
            if (known.ended) return Cut{from + static_cast<long long>(known.end), 0, true};
            // A piece's bytes are looked at from a line start on: from the piece's first byte,
            // or after the window's first LF.
            const std::string_view bytes(known_.data() + low, aim - low);
            std::size_t lineStart = 0;
            if (low > 0) {
                lineStart = bytes.find('\n');
                lineStart = lineStart == std::string_view::npos ? bytes.size() : lineStart + 1;
            }
            const std::string_view lines = bytes.substr(lineStart);
            const long long base = from + static_cast<long long>(low + lineStart);
            const std::size_t cut = lastCut(lines, rule_);
            if (cut > 0) {
                if (rule_ == CutRule::AfterLineFeed) return Cut{base + static_cast<long long>(cut)};
                std::int32_t blankLines = 0;
                // The whole blank-line token must be in the window to be counted.
                if (blankLinesStart(lines, cut, &blankLines) > 0 || low == 0)
                    return Cut{base + static_cast<long long>(cut), blankLines};
            }
            if (low == 0) return Cut{from}; // none in all of [from, from + aim)
        }
    }

    struct Known {
        bool failed = false; // a read failed
        bool ended = false;  // a read came short: the input ends at end
        std::size_t end = 0;
    };

    // Makes the bytes at [low, high) from the next piece's first byte known, reading from the
    // source only those no window read before: the tail then runs from low (or the tail's
    // start, if before) to high (or the tail's end, if after), or joins the head.
    Known know(std::size_t low, std::size_t high)
    {
        if (high <= headEnd_) return {};
        const bool tail = tailEnd_ > tailBegin_;
        const std::size_t begin = std::max(headEnd_, tail ? std::min(low, tailBegin_) : low);
        const std::size_t end = tail ? std::max(high, tailEnd_) : high;
        if (known_.size() < end) known_.resize(end);
        // Before the tail, then after it (or all of it, without a tail).
        const std::size_t firstEnd = tail ? tailBegin_ : end;
        Known known = fill(begin, firstEnd);
        if (!known.failed && !known.ended && tail) known = fill(tailEnd_, end);
        if (known.failed) return known;
        // What is known beyond the input's end is not of this reading of it.
        setTail(begin, known.ended ? known.end : end);
        return known;
    }

    // Reads [begin, end) into known_; ended at the offset where a read came short.
    Known fill(std::size_t begin, std::size_t end)
    {
        std::size_t got = begin;
        while (got < end) {
            const long n = source_.readAt(known_.data() + got, end - got,
                                          nextOffset_ + static_cast<long long>(got));
            if (n < 0) return {true, false, 0};
            if (n == 0) return {false, true, got};
            got += static_cast<std::size_t>(n);
        }
        return {};
    }

    // The tail is now [begin, end); it joins the head where they meet.
    void setTail(std::size_t begin, std::size_t end)
    {
        if (begin <= headEnd_) {
            headEnd_ = std::max(headEnd_, end);
            tailBegin_ = tailEnd_ = headEnd_;
            return;
        }
        tailBegin_ = begin;
        tailEnd_ = end;
    }

    // Copies the bytes the windows read of the piece into it, so that its thread reads only
    // the others, and keeps those after it for the next piece. The piece ends in the last
    // window, at a cut or where the input ended in it, and its thread reads the bytes between
    // the head and the tail; or, when the input ended before that window, where the window
    // began, and its thread reads the bytes after the head (and comes short).
    void handOver(Piece& piece)
    {
        const std::size_t n = piece.end;
        char* const to = piece.bytes();
        const std::size_t head = std::min(headEnd_, n);
        std::memcpy(to, known_.data(), head);
        piece.unreadBegin = head;
        piece.unreadEnd = n;
        if (n <= headEnd_) {
            piece.unreadEnd = head;
        } else if (tailBegin_ < n && n <= tailEnd_) {
            std::memcpy(to + tailBegin_, known_.data() + tailBegin_, n - tailBegin_);
            piece.unreadEnd = tailBegin_;
        }
        moveTo(n);
    }

    // Forgets the bytes before distance n, the next piece's first byte, which becomes 0.
    void moveTo(std::size_t n)
    {
        const auto moved = [n](std::size_t at) { return at > n ? at - n : 0; };
        const std::size_t headEnd = moved(headEnd_);
        const std::size_t tailBegin = moved(tailBegin_);
        const std::size_t tailEnd = moved(tailEnd_);
        std::memmove(known_.data(), known_.data() + n, headEnd);
        std::memmove(known_.data() + tailBegin, known_.data() + n + tailBegin, tailEnd - tailBegin);
        headEnd_ = headEnd;
        tailBegin_ = tailEnd_ = headEnd;
        if (tailEnd > tailBegin) setTail(tailBegin, tailEnd);
    }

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
