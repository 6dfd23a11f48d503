#pragma once
// The writer of a parallel run's output (engine/parallel/parallel_run.h): the pieces' rooms in
// order, in whole blocks.

#include <cstddef>
#include <vector>

#include <sys/uio.h>

#include "engine/io/byte_sink.h"
#include "engine/parallel/parallel_run.h"
#include "engine/parallel/room_pool.h"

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
    bool write(PieceOutput& output);

    // Writes what waits; false when the write failed.
    bool finish();

    // True once any byte was written to the sink.
    bool wroteAny() const { return written_ > 0; }
    // Drops what waits, unwritten, as if nothing had been written (a run started again).
    void drop()
    {
        giveBack(waiting_.size());
        waitingBytes_ = 0;
    }

private:
    struct Waiting {
        char* room;
        const char* data; // in room
        std::size_t size;
    };

    // Gives the rooms of the first n pieces that wait back to the pool.
    void giveBack(std::size_t n);

    ByteSink& sink_;
    RoomPool& rooms_;
    unsigned long long written_ = 0;
    std::vector<Waiting> waiting_; // in order; their rooms are the writer's
    std::size_t waitingBytes_ = 0;
    std::vector<iovec> pieces_;
};

} // namespace tesselin::pieces
