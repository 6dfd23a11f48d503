#include "engine/parallel/piece_finder.h"

#include <cstdint>
#include <cstring>

#include "engine/parallel/line_feeds.h"

namespace tesselin::pieces {

namespace {

// Reads the n bytes at offset into to, as far as the source has them (a read that comes short
// ends the input there): how many it read, or -1 when a read failed.
long long readAtMost(PositionalSource& source, char* to, std::size_t n, long long offset)
{
    std::size_t got = 0;
    while (got < n) {
        const long r = source.readAt(to + got, n - got, offset + static_cast<long long>(got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

} // namespace

void PieceFinder::restart(StartCondition condition)
{
    rule_ = condition == StartCondition::FORMAT ? CutRule::AfterBlankLines : CutRule::AfterLineFeed;
    countLines_ = condition == StartCondition::HZ_ASCII;
    nextStart_ = ScanStart{condition, true, 1, 0};
    nextOffset_ = 0;
    headEnd_ = 0;
    tailBegin_ = 0;
    tailEnd_ = 0;
}

bool PieceFinder::next(Piece& piece)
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
    piece.inRoom = kReadAlign + piece.end + kSentinel <= RoomPool::kRoomBytes;
    char* storage = nullptr;
    if (piece.inRoom) {
        if (piece.room == nullptr) piece.room = rooms_.take();
        storage = piece.room;
    } else {
        piece.input.resize(kReadAlign + piece.end + kSentinel);
        storage = piece.input.data();
    }
    // The piece's thread reads from the first byte that the cutting did not read on.
    const auto firstUnread =
        reinterpret_cast<std::uintptr_t>(storage) + std::min(headEnd_, piece.end);
    piece.lead = (kReadAlign - firstUnread % kReadAlign) % kReadAlign;
    handOver(piece);
    nextStart_.atRunStart = false;
    nextStart_.blankLines = cut.blankLines;
    nextOffset_ = cut.at;
    if (cut.atEnd) over_.store(true);
    return true;
}

void PieceFinder::read(Piece& piece)
{
    piece.readFailed = false;
    piece.endsInput = false;
    piece.lines = 0;
    const long long n =
        readAtMost(source_, piece.bytes() + piece.unreadBegin, piece.unreadEnd - piece.unreadBegin,
                   piece.offset + static_cast<long long>(piece.unreadBegin));
    if (n < 0) {
        piece.readFailed = true;
        over_.store(true);
        return;
    }
    const std::size_t got = piece.unreadBegin + static_cast<std::size_t>(n);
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

PieceFinder::Cut PieceFinder::nextCut(long long from)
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

PieceFinder::Cut PieceFinder::lastCutBefore(long long from, std::size_t aim)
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

PieceFinder::Known PieceFinder::know(std::size_t low, std::size_t high)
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

PieceFinder::Known PieceFinder::fill(std::size_t begin, std::size_t end)
{
    const long long n = readAtMost(source_, known_.data() + begin, end - begin,
                                   nextOffset_ + static_cast<long long>(begin));
    if (n < 0) return {true, false, 0};
    const std::size_t got = begin + static_cast<std::size_t>(n);
    if (got < end) return {false, true, got};
    return {};
}

void PieceFinder::setTail(std::size_t begin, std::size_t end)
{
    if (begin <= headEnd_) {
        headEnd_ = std::max(headEnd_, end);
        tailBegin_ = tailEnd_ = headEnd_;
        return;
    }
    tailBegin_ = begin;
    tailEnd_ = end;
}

void PieceFinder::handOver(Piece& piece)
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

void PieceFinder::moveTo(std::size_t n)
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
} // namespace tesselin::pieces
