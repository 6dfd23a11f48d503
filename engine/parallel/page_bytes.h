#pragma once
// The bytes of a parallel run's pieces, in pages straight from the kernel
// (engine/parallel/parallel_run.h).

#include <cstddef>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace tesselin::pieces {

// Pages straight from the kernel for the buffers of the pieces: allocated in one thread and
// freed in another, through malloc they would stay scattered over the threads' arenas.
template <typename T> struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U> explicit PageAllocator(const PageAllocator<U>& /*other*/) {}
    T* allocate(std::size_t n)
    {
        void* pages = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pages, std::size_t n) { ::munmap(pages, n * sizeof(T)); }
    // Bytes made room for are left as they are (fresh pages are zero anyway): a resize before a
    // read is then no pass over the bytes in the serial reader.
    template <typename U> void construct(U* /*place*/) noexcept {}
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    bool operator==(const PageAllocator& /*other*/) const { return true; }
    bool operator!=(const PageAllocator& /*other*/) const { return false; }
};

// Bytes whose room is reserved exactly: a piece's buffers are kept for later pieces, so a
// doubling growth would be kept too, for every token in flight.
using Bytes = std::vector<char, PageAllocator<char>>;

// The room PageAllocator gets is whole pages (of the smallest size a processor has).
constexpr std::size_t kPageBytes = 4096;

// Room for at least n bytes, in whole pages: a room of a few bytes is a page all the same, and
// each growth maps pages anew and unmaps the old, which interrupts every core the process runs
// on to drop the old pages from its TLB.
inline void reserveWholePages(Bytes& bytes, std::size_t n)
{
    bytes.reserve((n + kPageBytes - 1) / kPageBytes * kPageBytes);
}

inline std::string_view view(const Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

} // namespace tesselin::pieces
