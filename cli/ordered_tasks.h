#pragma once
// Pieces of work started in order, each on a thread of its own, and taken back in the same
// order: a bounded number run at once, so memory stays flat however long the input is.
// With a bound of 1 each piece runs at once on the caller's thread, and no thread is made.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <system_error>

namespace tesselin::cli {

template <class Result> class OrderedTasks {
public:
    explicit OrderedTasks(std::size_t inFlight) : inFlight_(inFlight < 1 ? 1 : inFlight) {}
    ~OrderedTasks() { clear(); }
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // True when another piece may be started without waiting.
    bool hasRoom() const { return pending_.size() < inFlight_; }
    bool empty() const { return pending_.empty(); }

    void start(std::function<Result()> work)
    {
        if (inFlight_ > 1) {
            try {
                pending_.push_back(std::async(std::launch::async, work));
                return;
            } catch (const std::system_error&) {
                // No thread to be had: the piece runs here, which is slower, not wrong.
            }
        }
        std::promise<Result> done;
        done.set_value(work());
        pending_.push_back(done.get_future());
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
            if (f.valid()) f.wait();
        pending_.clear();
    }

private:
    std::size_t inFlight_;
    std::deque<std::future<Result>> pending_;
};

} // namespace tesselin::cli
