#pragma once
// The rooms a parallel run's pieces are read and converted into (engine/parallel/parallel_run.h),
// and a piece's output written in place into them.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/byte_sink.h"

namespace tesselin::pieces {

// Rooms of one size for the pieces' input (read by offset) and output, kept for later pieces:
// once the pieces in flight have as many as they need, a run maps no more memory and faults in
// no page again.
class RoomPool {
public:
    static constexpr std::size_t kRoomBytes = std::size_t{256} << 10;
    static_assert(kRoomBytes >= LendingSink::kMinRoom);

    RoomPool() = default;
    RoomPool(const RoomPool&) = delete;
    RoomPool& operator=(const RoomPool&) = delete;
    ~RoomPool();

    // Maps the rooms a run will mostly need at once, before it starts its threads: one mapping
    // (in huge pages where the kernel has them) instead of one for each room as the threads ask,
    // which would make every thread's page faults wait for the mapping. Where it fails, rooms
    // are mapped one by one.
    void reserve(std::size_t rooms);

    // Unmaps every room, as before the first reserve(); each must have been given back.
    void release();

    // Throws std::bad_alloc when there is no memory for another room.
    char* take();
    void give(char* room);

private:
    std::mutex mutex_;
    std::vector<char*> all_; // mapped one by one
    std::vector<char*> free_;
    std::size_t taken_ = 0;
    char* slab_ = nullptr; // the rooms mapped at once; from next_ to slabEnd_ not yet taken
    std::size_t slabBytes_ = 0;
    char* next_ = nullptr;
    char* slabEnd_ = nullptr;
};

// A piece's output, kept in order in rooms of the pool until the writer has put it out. The
// conversion writes into a room of its thread's own (kScratchBytes), which stays in that core's
// cache, and each part filled is copied on into the pool's rooms. Written into directly, the
// pool's rooms are cold for the converting core (last read by the writer's copy into the page
// cache, on another core, or long evicted), and the conversion, whose stores are spread over the
// scan of its input, waits for them. GB -> HZ at -j 4 spent 94 ms in its conversion's kernel
// where -j 1 spends 75 (samples of cpu-clock, medians of 5 and 3 runs), and 80 ms with this room.
class PieceOutput final : public LendingSink {
public:
    static constexpr std::size_t kScratchBytes = LendingSink::kMinRoom;
    static_assert(kScratchBytes <= RoomPool::kRoomBytes);

    explicit PieceOutput(RoomPool& pool) : pool_(pool) {}
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;
    ~PieceOutput() override { clear(); }

    // The thread's own room. Takes the pool's room that filled() may need beyond the last one.
    Room room() override;
    // Copies the bytes on into the pool's rooms.
    void filled(std::size_t n) override;
    bool write(const char* data, std::size_t n) override;

    // Hands each room filled, in order, with the bytes written in it, to take(room, n), whose
    // it then is (to give back to the pool).
    template <typename Take> void handOver(Take take)
    {
        for (const Room& r : filled_)
            take(r.data, r.size);
        filled_.clear();
    }
    // Gives every room back to the pool.
    void clear();
    // Appends the bytes written so far to `to`.
    void appendTo(std::string& to) const
    {
        for (const Room& r : filled_)
            to.append(r.data, r.size);
    }
    // True when the bytes written so far are in one room (or none), which `bytes` then views
    // until the next write or clear().
    bool inOneRoom(std::string_view& bytes) const
    {
        if (filled_.size() > 1) return false;
        bytes = filled_.empty() ? std::string_view()
                                : std::string_view(filled_[0].data, filled_[0].size);
        return true;
    }

private:
    // Copies n bytes to the end of the last room, and on into the spare one.
    void append(const char* data, std::size_t n);

    RoomPool& pool_;
    std::vector<Room> filled_; // the last one may have room left
    char* spare_ = nullptr;    // taken for filled() by room()
};

} // namespace tesselin::pieces
