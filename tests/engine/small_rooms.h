#pragma once
// A sink that lends the output buffer rooms of the smallest size allowed, for tests of what is
// written into them.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/byte_sink.h"

namespace tesselin::test {

// Lends rooms of the smallest size allowed, each with a guard after it, and keeps what was
// filled in order. It checks the rules of lending: filled() only for the room lent last, never
// more than its size.
class SmallRooms final : public LendingSink {
public:
    static constexpr std::size_t kGuard = 64;
    Room room() override
    {
        if (lent_ < 0) {
            rooms_.emplace_back(kMinRoom + kGuard, '\xEE');
            lent_ = static_cast<int>(rooms_.size()) - 1;
        }
        return {rooms_[static_cast<std::size_t>(lent_)].data(), kMinRoom};
    }
    void filled(std::size_t n) override
    {
        ASSERT_GE(lent_, 0) << "filled() without a room lent";
        ASSERT_LE(n, kMinRoom);
        const std::string& r = rooms_[static_cast<std::size_t>(lent_)];
        ASSERT_EQ(r.substr(kMinRoom), std::string(kGuard, '\xEE')) << "written past the room";
        bytes.append(r, 0, n);
        ++fills;
        lent_ = -1;
    }
    bool write(const char* data, std::size_t n) override
    {
        bytes.append(data, n); // not used by the buffer, which writes in place
        return true;
    }
    std::string bytes;
    int fills = 0;

private:
    std::vector<std::string> rooms_;
    int lent_ = -1;
};

} // namespace tesselin::test
