/*
 * Hands out 256 KiB rooms of mapped memory and collects output in them. take() tries the free
 * list, then the slab from reserve(), then a new mapping; rooms stay mapped until the pool is
 * destroyed. PieceOutput holds at most one lent room, which filled() queues with its byte count.
 * reserve() takes no lock, so it must finish before threads share the pool.
 */
#include "engine/room_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace tesselin::pieces {

RoomPool::~RoomPool()
{
    for (char* room : all_)
        ::munmap(room, kRoomBytes);
    if (slab_ != nullptr) ::munmap(slab_, slabBytes_);
}

void RoomPool::reserve(std::size_t rooms)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t bytes = rooms * kRoomBytes + kHugePage;
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    slab_ = static_cast<char*>(pages);
    slabBytes_ = bytes;
    const auto at = reinterpret_cast<std::uintptr_t>(slab_);
    // Rounds up to a 2 MiB boundary: a slab at 5 MiB gives next_ at 6 MiB. The outer modulo keeps
    // an aligned slab at offset 0, and the extra 2 MiB mapped covers the shift.
    next_ = slab_ + ((kHugePage - at % kHugePage) % kHugePage);
    slabEnd_ = next_ + rooms * kRoomBytes;
    ::madvise(next_, rooms * kRoomBytes, MADV_HUGEPAGE);
}

char* RoomPool::take()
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
    // Grown before mapping, so that push_back cannot throw and leave the new pages without an
    // owner.
    all_.reserve(all_.size() + 1);
    void* pages =
        ::mmap(nullptr, kRoomBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    all_.push_back(static_cast<char*>(pages));
    return all_.back();
}

void RoomPool::give(char* room)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(room);
}

PieceOutput::Room PieceOutput::room()
{
    if (lent_ == nullptr) {
        filled_.reserve(filled_.size() + 1); // so that filled() never allocates
        lent_ = pool_.take();
    }
    return {lent_, RoomPool::kRoomBytes};
}

void PieceOutput::filled(std::size_t n)
{
    filled_.push_back({lent_, n});
    lent_ = nullptr;
}

bool PieceOutput::write(const char* data, std::size_t n)
{
    // Each pass closes its room even when partly used: 600 KiB becomes rooms of 256, 256 and 88
    // KiB.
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

void PieceOutput::clear()
{
    for (const Room& r : filled_)
        pool_.give(r.data);
    filled_.clear();
    // A room lent but not yet filled is not in filled_, so it goes back separately.
    if (lent_ != nullptr) pool_.give(lent_);
    lent_ = nullptr;
}
} // namespace tesselin::pieces
