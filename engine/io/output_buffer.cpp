#include "engine/io/output_buffer.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/run_tuning.h"

namespace tesselin {

OutputBuffer::OutputBuffer(ByteSink& sink, LineEnd lineEnd)
    : sink_(sink), lender_(sink.lending()), crlf_(lineEnd == LineEnd::CrLf)
{
    if (lender_ != nullptr) {
        takeRoom();
        return;
    }
    data_.reset(new (std::nothrow) char[kBufferSize]);
    base_ = pos_ = data_.get();
    end_ = data_ ? base_ + kBufferSize : nullptr;
    poisonFreeRoom();
}

namespace {

std::atomic<bool> poisoningRoom{false};

} // namespace

void poisonOutputRoom(bool on)
{
    poisoningRoom.store(on, std::memory_order_relaxed);
}

void OutputBuffer::poisonFreeRoom()
{
    if (pos_ != nullptr && poisoningRoom.load(std::memory_order_relaxed))
        std::memset(pos_, kPoison, static_cast<std::size_t>(end_ - pos_));
}

bool OutputBuffer::flush()
{
    const auto n = static_cast<std::size_t>(pos_ - base_);
    pos_ = base_;
    if (lender_ != nullptr) {
        // The room is the sink's now; the next write asks for another.
        if (n > 0) {
            lender_->filled(n);
            base_ = pos_ = end_ = nullptr;
        }
        return true;
    }
    // After a failure the rest of the run's output is dropped: the run's result is kRunFailed.
    if (n > 0 && !failed_ && !sink_.write(base_, n)) failed_ = true;
    written_ += n;
    poisonFreeRoom();
    return !failed_;
}

void OutputBuffer::makeRoom()
{
    if (lender_ != nullptr) {
        flush();
        if (pos_ == end_) takeRoom();
        return;
    }
    // Whole blocks only, the rest moved to the front: the kernel copies whole blocks of a file
    // faster than writes that start and end inside its pages.
    const auto held = static_cast<std::size_t>(pos_ - base_);
    const std::size_t rest = (written_ + held) % kBlock;
    if (rest == held || failed_) {
        flush();
        return;
    }
    if (!sink_.write(base_, held - rest)) failed_ = true;
    written_ += held - rest;
    std::memmove(base_, pos_ - rest, rest);
    pos_ = base_ + rest;
    poisonFreeRoom();
}

void OutputBuffer::takeRoom()
{
    const LendingSink::Room room = lender_->room();
    base_ = pos_ = room.data;
    end_ = room.data + room.size;
    poisonFreeRoom();
}

void OutputBuffer::putRawSlow(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (pos_ == end_) makeRoom();
        const std::size_t k = std::min(bytes.size(), static_cast<std::size_t>(end_ - pos_));
        std::memcpy(pos_, bytes.data(), k);
        pos_ += k;
        bytes.remove_prefix(k);
    }
}

void OutputBuffer::putRunSlow(char c, std::size_t n)
{
    while (n > 0) {
        if (pos_ == end_) makeRoom();
        const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - pos_));
        std::memset(pos_, c, k);
        pos_ += k;
        n -= k;
    }
}

} // namespace tesselin
