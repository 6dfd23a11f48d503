#pragma once
// Pieces of work started in order, run by a few threads of their own, and taken back in the
// same order: a bounded number is in flight, so memory stays flat however long the input is.
// The threads are made on first need and kept, so that their memory is reused from piece to
// piece. With a bound of 1 each piece runs at once on the caller's thread, and no thread is
// made.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>

namespace tesselin::charsets {

// How a text is cut and converted: the same for the input and the output.
struct PieceTuning {
    std::size_t pieceSize = std::size_t{512} << 10; // bytes gathered before a piece is cut
    std::size_t threads = 1;                        // pieces converted at once
    bool cut = true; // false: one stream even for a set that could be cut (tests compare)
};

template <class Result> class OrderedTasks {
public:
    explicit OrderedTasks(std::size_t inFlight) : inFlight_(inFlight < 1 ? 1 : inFlight) {}
    ~OrderedTasks()
    {
        clear();
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (const pthread_t t : threads_)
            ::pthread_join(t, nullptr);
    }
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // True when another piece may be started without waiting.
    bool hasRoom() const { return pending_.size() < inFlight_; }
    bool empty() const { return pending_.empty(); }

    void start(std::function<Result()> work)
    {
        std::packaged_task<Result()> task(std::move(work));
        pending_.push_back(task.get_future());
        if (inFlight_ > 1 && addThread()) {
            {
                const std::lock_guard lock(mutex_);
                queue_.push_back(std::move(task));
            }
            wake_.notify_one();
            return;
        }
        task(); // one at a time, or no thread to be had: slower, not wrong
    }

    // The oldest piece's result, waiting for it; empty when nothing was started.
    std::optional<Result> takeOldest()
    {
        if (pending_.empty()) return std::nullopt;
        Result r = pending_.front().get();
        pending_.pop_front();
        return r;
    }

    // Waits for every piece and drops the results.
    void clear()
    {
        for (auto& f : pending_)
            f.wait();
        pending_.clear();
    }

private:
    // A thread for the new piece while fewer than the bound run; false when none can be made
    // and none exists.
    bool addThread()
    {
        if (threads_.size() < inFlight_) {
            // A small stack: the conversions need little, and a limited address space is
            // better left to the pieces. As many threads as can be started will do.
            pthread_attr_t attributes;
            if (::pthread_attr_init(&attributes) == 0) {
                ::pthread_attr_setstacksize(&attributes, kStackBytes);
                pthread_t thread{};
                const auto run = [](void* self) -> void* {
                    static_cast<OrderedTasks*>(self)->work();
                    return nullptr;
                };
                if (::pthread_create(&thread, &attributes, run, this) == 0)
                    threads_.push_back(thread);
                ::pthread_attr_destroy(&attributes);
            }
        }
        return !threads_.empty();
    }

    static constexpr std::size_t kStackBytes = std::size_t{1} << 20;

    void work()
    {
        for (;;) {
            std::packaged_task<Result()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return; // stopping, and nothing left
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::size_t inFlight_;
    std::deque<std::future<Result>> pending_; // the caller's thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Result()>> queue_; // under mutex_
    bool stopping_ = false;                          // under mutex_
    std::vector<pthread_t> threads_;
};

} // namespace tesselin::charsets
