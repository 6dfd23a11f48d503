#pragma once
// The threads of one parallel run, its own: the caller's and those it could start, in a oneTBB
// task arena of the run's, which no other run shares and which no thread of the library's pool
// joins. Nothing process-wide is set, so runs side by side in one process do not meet.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <pthread.h>

namespace tesselin::pieces {

class RunThreads {
public:
    // Starts up to wanted - 1 threads beside the caller's, each with a stack of the size the
    // library gives its own threads: it lets a thread take others' tasks only while the thread
    // is less than half that size deep in its stack, which it takes to be that size, so a
    // smaller stack leaves the thread idle and every task on the caller's thread. A thread that
    // cannot be started (the limit of processes, no memory for its stack) is not, and the run
    // goes on with those that were. They wait for run().
    explicit RunThreads(int wanted);
    ~RunThreads(); // ends the threads, also when run() was never called
    RunThreads(const RunThreads&) = delete;
    RunThreads& operator=(const RunThreads&) = delete;

    // Of `wanted` threads, each with its stack and `bytesEach` bytes more, those that fit in half
    // the address space a limit (RLIMIT_AS) leaves beside `shared` bytes, the other half kept
    // for what the run needs whatever its threads; at least 1, and `wanted` when no limit is set
    // or /proc cannot tell what is mapped.
    static int fitting(int wanted, std::size_t bytesEach, std::size_t shared);

    // The threads there are, the caller's among them.
    int count() const { return static_cast<int>(threads_.size()) + 1; }

    // Runs work in the run's arena, whose tasks (those of a parallel_pipeline, say) every thread
    // takes; returns when work has. Work must let no exception out. Once only.
    void run(const std::function<void()>& work);

private:
    struct Shared;
    static void* helperMain(void* shared);
    void release(bool toWork);

    std::unique_ptr<Shared> shared_;
    std::vector<pthread_t> threads_;
    std::vector<void*> stacks_; // one for each thread, with its guard page
    std::size_t stackBytes_ = 0;
};

} // namespace tesselin::pieces
