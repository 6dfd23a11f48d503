#include "engine/parallel/block_writer.h"

#include <cstddef>

namespace tesselin::pieces {

bool BlockWriter::write(PieceOutput& output)
{
    output.handOver([this](char* room, std::size_t n) {
        waiting_.push_back({room, room, n});
        waitingBytes_ += n;
    });
    std::size_t keep = static_cast<std::size_t>((written_ + waitingBytes_) % kBlock);
    if (waiting_.size() > kMostRoomsWaiting) {
        keep = 0; // so that the rooms at the writer stay few
    } else if (keep >= waitingBytes_) {
        return true; // no block's end in what waits
    }
    // The bytes kept are the end of the last pieces that wait.
    std::size_t whole = waiting_.size(); // pieces written whole
    std::size_t part = 0;                // bytes written of the piece after them
    for (std::size_t left = keep; left > 0;) {
        const Waiting& w = waiting_[--whole];
        if (w.size > left) {
            part = w.size - left;
            break;
        }
        left -= w.size;
    }
    pieces_.clear();
    for (std::size_t i = 0; i < whole; ++i)
        pieces_.push_back({const_cast<char*>(waiting_[i].data), waiting_[i].size});
    if (part > 0) pieces_.push_back({const_cast<char*>(waiting_[whole].data), part});
    if (!sink_.writePieces(pieces_.data(), static_cast<int>(pieces_.size()))) return false;
    written_ += waitingBytes_ - keep;
    waitingBytes_ = keep;
    if (part > 0) {
        waiting_[whole].data += part;
        waiting_[whole].size -= part;
    }
    giveBack(whole);
    return true;
}

bool BlockWriter::finish()
{
    pieces_.clear();
    for (const Waiting& w : waiting_)
        pieces_.push_back({const_cast<char*>(w.data), w.size});
    const bool written =
        pieces_.empty() || sink_.writePieces(pieces_.data(), static_cast<int>(pieces_.size()));
    written_ += waitingBytes_;
    waitingBytes_ = 0;
    giveBack(waiting_.size());
    return written;
}

void BlockWriter::giveBack(std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        rooms_.give(waiting_[i].room);
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
}
} // namespace tesselin::pieces
