#pragma once
// The rooms a parallel run's pieces are read and converted into (engine/parallel_run.h), and a
// piece's output written in place into them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "engine/byte_sink.h"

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
    ~RoomPool()
    {
        for (char* room : all_)
            ::munmap(room, kRoomBytes);
        if (slab_ != nullptr) ::munmap(slab_, slabBytes_);
    }

    // Maps the rooms a run will mostly need at once, before it starts its threads: one mapping
    // (in huge pages where the kernel has them) instead of one for each room as the threads ask,
    // which would make every thread's page faults wait for the mapping. Where it fails, rooms
    // are mapped one by one.
    void reserve(std::size_t rooms)
    {
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t bytes = rooms * kRoomBytes + kHugePage;
        void* pages =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return;
        slab_ = static_cast<char*>(pages);
        slabBytes_ = bytes;
        const auto at = reinterpret_cast<std::uintptr_t>(slab_);
        next_ = slab_ + ((kHugePage - at % kHugePage) % kHugePage);
        slabEnd_ = next_ + rooms * kRoomBytes;
        ::madvise(next_, rooms * kRoomBytes, MADV_HUGEPAGE);
    }

    // Throws std::bad_alloc when there is no memory for another room.
    char* take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            char* room = free_.back();
            free_.pop_back();
            return room;
        }
        free_.reserve(++taken_); // so that give() never allocates
        if (next_ != slabEnd_) {
            char* room = next_;
            next_ += kRoomBytes;
            return room;
        }
        all_.reserve(all_.size() + 1);
        void* pages =
            ::mmap(nullptr, kRoomBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        all_.push_back(static_cast<char*>(pages));
        return all_.back();
    }
    void give(char* room)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(room);
    }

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

// A piece's output, written in place into rooms of the pool (no copy from the output buffer),
// kept in order until the writer has put them out.
class PieceOutput final : public LendingSink {
public:
    explicit PieceOutput(RoomPool& pool) : pool_(pool) {}
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;
    ~PieceOutput() override { clear(); }

    Room room() override
    {
        if (lent_ == nullptr) {
            filled_.reserve(filled_.size() + 1); // so that filled() never allocates
            lent_ = pool_.take();
        }
        return {lent_, RoomPool::kRoomBytes};
    }
    void filled(std::size_t n) override
    {
        filled_.push_back({lent_, n});
        lent_ = nullptr;
    }
    bool write(const char* data, std::size_t n) override
    {
        while (n > 0) {
            const Room r = room();
            const std::size_t k = std::min(n, r.size);
            std::memcpy(r.data, data, k);
            filled(k);
            data += k;
            n -= k;
        }
        return true;
    }

    // Hands each room filled, in order, with the bytes written in it, to take(room, n), whose
    // it then is (to give back to the pool).
    template <typename Take> void handOver(Take take)
    {
        for (const Room& r : filled_)
            take(r.data, r.size);
        filled_.clear();
    }
    // Gives every room back to the pool.
    void clear()
    {
        for (const Room& r : filled_)
            pool_.give(r.data);
        filled_.clear();
        if (lent_ != nullptr) pool_.give(lent_);
        lent_ = nullptr;
    }

private:
    RoomPool& pool_;
    std::vector<Room> filled_;
    char* lent_ = nullptr;
};

} // namespace tesselin::pieces
