#pragma once
// The writer of a parallel run's output (engine/parallel_run.h): the pieces' rooms in order, in
// whole blocks.

#include <cstddef>
#include <vector>

#include <sys/uio.h>

#include "engine/byte_sink.h"
#include "engine/parallel_run.h"
#include "engine/room_pool.h"

namespace tesselin::pieces {

// Writes the pieces' output in order so that each write but the last ends a multiple of kBlock
// bytes after the first: the kernel copies whole blocks into the page cache faster than writes
// that start and end inside its pages, and large blocks faster than small ones. The bytes after
// the last whole block wait, in their rooms, for the next piece's; when more than
// kMostRoomsWaiting rooms wait (pieces of little output), they are all written at once.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = kWriteBlockBytes;
    static_assert(kMostRoomsWaiting > kBlock / RoomPool::kRoomBytes + 1,
                  "full rooms make a whole block before the cap");

    BlockWriter(ByteSink& sink, RoomPool& rooms) : sink_(sink), rooms_(rooms) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    ~BlockWriter() { giveBack(waiting_.size()); }

    // Writes what waited and output, but for the bytes after the last whole block; takes the
    // output's rooms, and gives back to the pool those written. False when a write failed.
    bool write(PieceOutput& output)
    {
        output.handOver([this](char* room, std::size_t n) {
            waiting_.push_back({room, room, n});
            waitingBytes_ += n;
        });
        std::size_t keep = static_cast<std::size_t>((written_ + waitingBytes_) % kBlock);
        if (waiting_.size() > kMostRoomsWaiting)
            keep = 0; // so that the rooms at the writer stay few
        else if (keep >= waitingBytes_)
            return true; // no block's end in what waits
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

    // Writes what waits; false when the write failed.
    bool finish()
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

private:
    struct Waiting {
        char* room;
        const char* data; // in room
        std::size_t size;
    };

    // Gives the rooms of the first n pieces that wait back to the pool.
    void giveBack(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            rooms_.give(waiting_[i].room);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    }

    ByteSink& sink_;
    RoomPool& rooms_;
    unsigned long long written_ = 0;
    std::vector<Waiting> waiting_; // in order; their rooms are the writer's
    std::size_t waitingBytes_ = 0;
    std::vector<iovec> pieces_;
};

} // namespace tesselin::pieces
