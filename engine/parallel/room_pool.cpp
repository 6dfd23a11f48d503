/*
 * Hands out memory rooms of kRoomBytes to the threads of a run and collects converted output in
 * them. The pool serves a returned room first, then the next one of the reserved slab, then a
 * fresh mapping. An output takes its rooms before bytes are produced: room() does all that may
 * throw, and filled() then only copies from the thread's scratch. clear() gives the rooms back for
 * reuse, while the memory itself is unmapped by release() or the destructor.
 */
#include "engine/parallel/room_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace tesselin::pieces {

RoomPool::~RoomPool()
{
    for (char* room : all_)
        ::munmap(room, kRoomBytes);
    if (slab_ != nullptr) ::munmap(slab_, slabBytes_);
}

// Takes no lock, so it has to run before other threads call take().
void RoomPool::reserve(std::size_t rooms)
{
    if (slab_ != nullptr) return; // reserved already
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // One huge page more than the rooms need, so that they still fit once their start is rounded
    // up.
    const std::size_t bytes = rooms * kRoomBytes + kHugePage;
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    slab_ = static_cast<char*>(pages);
    slabBytes_ = bytes;
    const auto at = reinterpret_cast<std::uintptr_t>(slab_);
    // Rounds up to a huge page: a slab at 5 MiB gives 6 MiB. The outer remainder keeps an aligned
    // slab from skipping a whole page.
    next_ = slab_ + ((kHugePage - at % kHugePage) % kHugePage);
    slabEnd_ = next_ + rooms * kRoomBytes;
    ::madvise(next_, rooms * kRoomBytes, MADV_HUGEPAGE);
}

// Every room handed out becomes invalid, so no output may still hold one.
void RoomPool::release()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (char* room : all_)
        ::munmap(room, kRoomBytes);
    all_.clear();
    free_.clear();
    taken_ = 0;
    if (slab_ != nullptr) ::munmap(slab_, slabBytes_);
    slab_ = next_ = slabEnd_ = nullptr;
    slabBytes_ = 0;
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
    // Grown before the mapping, so that push_back() cannot throw and lose the pages.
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

namespace {

// The room of the thread's own that the conversion writes into (PieceOutput::room()).
char* threadScratch()
{
    struct Scratch {
        alignas(64) char bytes[PieceOutput::kScratchBytes];
    };
    // Shared by all outputs of the thread: filled() must follow room() before another output's
    // room() is written to.
    thread_local std::unique_ptr<Scratch> scratch;
    if (scratch == nullptr) scratch = std::make_unique<Scratch>();
    return scratch->bytes;
}

} // namespace

PieceOutput::Room PieceOutput::room()
{
    const std::size_t left = filled_.empty() ? 0 : RoomPool::kRoomBytes - filled_.back().size;
    if (left < kScratchBytes && spare_ == nullptr) spare_ = pool_.take();
    filled_.reserve(filled_.size() + 1); // so that filled() never allocates
    return {threadScratch(), kScratchBytes};
}

void PieceOutput::filled(std::size_t n)
{
    append(threadScratch(), n);
}

// Needs a preceding room() and at most kScratchBytes: with 10 bytes left and n = 25, 10 go into
// the last room and 15 into the spare.
void PieceOutput::append(const char* data, std::size_t n)
{
    while (n > 0) {
        if (filled_.empty() || filled_.back().size == RoomPool::kRoomBytes) {
            filled_.push_back({spare_, 0});
            spare_ = nullptr;
        }
        Room& last = filled_.back();
        const std::size_t k = std::min(n, RoomPool::kRoomBytes - last.size);
        std::memcpy(last.data + last.size, data, k);
        last.size += k;
        data += k;
        n -= k;
    }
}

bool PieceOutput::write(const char* data, std::size_t n)
{
    while (n > 0) {
        room(); // the pool's rooms for the next kScratchBytes
        const std::size_t k = std::min(n, kScratchBytes);
        append(data, k);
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
    if (spare_ != nullptr) pool_.give(spare_);
    spare_ = nullptr;
}
} // namespace tesselin::pieces
