// Every thread of the run waits on one task group in the run's arena: the arena reserves a slot
// for each, so that the library starts no thread of its own for it, and a waiting thread takes
// the group's tasks as they are spawned. The work that the group runs lets no exception out,
// so the waits have nothing to rethrow and their reset of the group finds nothing to free.

#include "engine/parallel/run_threads.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tesselin::pieces {

struct RunThreads::Shared {
    explicit Shared(int slots) : arena(slots, static_cast<unsigned>(slots)) {}
    oneapi::tbb::task_arena arena;
    oneapi::tbb::task_group group;
    std::mutex mutex;
    std::condition_variable released;
    enum class Gate { Closed, Work, End } gate = Gate::Closed; // under mutex
};

namespace {

std::size_t pageBytes()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
}

std::size_t workerStackBytes()
{
    return oneapi::tbb::global_control::active_value(
        oneapi::tbb::global_control::thread_stack_size);
}

// The address space the process has mapped, or nothing when /proc cannot tell.
std::optional<unsigned long long> mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (!(statm >> pages)) return std::nullopt;
    return pages * pageBytes();
}

} // namespace

int RunThreads::fitting(int wanted, std::size_t bytesEach, std::size_t shared)
{
    rlimit limit{};
    if (wanted <= 1 || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto mapped = mappedBytes();
    if (!mapped) return wanted;
    if (*mapped + shared >= limit.rlim_cur) return 1;
    const unsigned long long each = workerStackBytes() + pageBytes() + bytesEach;
    const unsigned long long fit = (limit.rlim_cur - *mapped - shared) / 2 / each;
    return static_cast<int>(std::clamp<unsigned long long>(fit, 1, static_cast<unsigned>(wanted)));
}

RunThreads::RunThreads(int wanted) : shared_(std::make_unique<Shared>(wanted < 1 ? 1 : wanted))
{
    const std::size_t guard = pageBytes(); // below the stack, mapped without access
    stackBytes_ = workerStackBytes();
    threads_.reserve(wanted > 1 ? static_cast<std::size_t>(wanted - 1) : 0);
    stacks_.reserve(threads_.capacity());
    for (int i = 1; i < wanted; ++i) {
        // The stacks are the run's own, unmapped when it ends: the C library keeps the stacks it
        // maps for later threads, which would keep a limited address space from the pieces.
        void* const stack = ::mmap(nullptr, guard + stackBytes_, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) break;
        ::mprotect(stack, guard, PROT_NONE); // an overflow faults instead of writing on
        pthread_attr_t attributes;
        pthread_t thread{};
        const bool started = ::pthread_attr_init(&attributes) == 0 &&
                             ::pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard,
                                                     stackBytes_) == 0 &&
                             ::pthread_create(&thread, &attributes, helperMain, shared_.get()) == 0;
        ::pthread_attr_destroy(&attributes);
        if (!started) {
            ::munmap(stack, guard + stackBytes_);
            break;
        }
        threads_.push_back(thread);
        stacks_.push_back(stack);
    }
}

RunThreads::~RunThreads()
{
    release(false);
    for (const pthread_t thread : threads_)
        ::pthread_join(thread, nullptr);
    for (void* const stack : stacks_)
        ::munmap(stack, pageBytes() + stackBytes_);
}

void* RunThreads::helperMain(void* arg)
{
    Shared& shared = *static_cast<Shared*>(arg);
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.released.wait(lock, [&shared] { return shared.gate != Shared::Gate::Closed; });
        if (shared.gate == Shared::Gate::End) return nullptr;
    }
    try {
        shared.arena.execute([&shared] { shared.group.wait(); });
    } catch (...) {
        // No memory to join the arena: the run goes on without this thread.
    }
    return nullptr;
}

void RunThreads::release(bool toWork)
{
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->gate != Shared::Gate::Closed) return;
        shared_->gate = toWork ? Shared::Gate::Work : Shared::Gate::End;
    }
    shared_->released.notify_all();
}

void RunThreads::run(const std::function<void()>& work)
{
    Shared& shared = *shared_;
    // The work is in the group before any thread waits on it: a wait on an empty group ends.
    shared.arena.execute([&shared, &work] { shared.group.run([&work] { work(); }); });
    release(true);
    shared.arena.execute([&shared] { shared.group.wait(); });
}

} // namespace tesselin::pieces
