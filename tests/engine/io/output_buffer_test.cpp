// The output buffer in front of a plain sink and in front of a sink that lends its memory: every
// way of writing, across the ends of the buffer and of the rooms lent, gives the same bytes.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/byte_sink.h"
#include "engine/io/output_buffer.h"
#include "engine/run_tuning.h"
#include "tests/engine/small_rooms.h"

namespace tesselin {
namespace {

using test::SmallRooms;

struct Operations {
    const char* name;
    std::function<void(OutputBuffer&)> write;
};

// Enough of each to pass several rooms of 64 KiB and the plain buffer's 256 KiB.
const Operations kOperations[] = {
    {"single bytes and line ends",
     [](OutputBuffer& out) {
         for (int i = 0; i < 400000; ++i)
             out.put(i % 61 == 0 ? '\n' : static_cast<char>('a' + i % 26));
     }},
    {"raw runs of odd lengths",
     [](OutputBuffer& out) {
         std::string text;
         for (int i = 0; i < 5000; ++i)
             text += static_cast<char>('A' + i % 26);
         for (std::size_t k = 1; k < 140; ++k) {
             out.putRaw(std::string_view(text).substr(0, k * 31 % 4999));
             out.putLineEnd();
         }
     }},
    {"reservations up to the largest",
     [](OutputBuffer& out) {
         for (const std::size_t n : {std::size_t{3}, OutputBuffer::kMaxReserve, std::size_t{1},
                                     OutputBuffer::kMaxReserve - 1, std::size_t{40000},
                                     OutputBuffer::kMaxReserve, std::size_t{7}}) {
             char* to = out.reserve(n);
             for (std::size_t i = 0; i < n; ++i)
                 to[i] = static_cast<char>('0' + (i + n) % 10);
             out.commit(n);
             out.put('|');
         }
     }},
    {"reservations of odd sizes, each less than the room left",
     [](OutputBuffer& out) {
         for (std::size_t k = 0; k < 40; ++k) {
             const std::size_t n = 30001 + k * 797; // at most kMaxReserve
             char* to = out.reserve(n);
             for (std::size_t i = 0; i < n; ++i)
                 to[i] = static_cast<char>('a' + (i + k) % 26);
             out.commit(n - k); // a reservation need not be filled
         }
     }},
    {"runs of one byte, short and long",
     [](OutputBuffer& out) {
         for (std::size_t n = 0; n < 700; n += 3) {
             out.putRun(static_cast<char>('a' + n % 26), n % 17);
             out.putRun(' ', n * 97);
             out.putLineEnd();
         }
     }},
};

TEST(OutputBuffer, ALendingSinkGetsTheBytesOfAPlainOne)
{
    for (const Operations& ops : kOperations) {
        for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
            StringSink plain;
            {
                OutputBuffer out(plain, lineEnd);
                ops.write(out);
                ASSERT_TRUE(out.flush());
            }
            SmallRooms lent;
            {
                OutputBuffer out(lent, lineEnd);
                ASSERT_TRUE(out.ready());
                ops.write(out);
                ASSERT_TRUE(out.flush());
                ASSERT_TRUE(out.flush()); // nothing more to hand over
            }
            ASSERT_GT(plain.bytes.size(), 3 * LendingSink::kMinRoom) << ops.name;
            EXPECT_GT(lent.fills, 3) << ops.name;
            EXPECT_TRUE(lent.bytes == plain.bytes)
                << ops.name << ": " << lent.bytes.size() << " bytes lent, " << plain.bytes.size()
                << " plain";
        }
    }
}

// Records where each write ends.
class WriteEnds final : public ByteSink {
public:
    bool write(const char* data, std::size_t n) override
    {
        bytes.append(data, n);
        ends.push_back(bytes.size());
        return true;
    }
    std::string bytes;
    std::vector<std::size_t> ends;
};

TEST(OutputBuffer, APlainSinkGetsWholeBlocksButInTheLastWrite)
{
    std::size_t writesBeforeTheLast = 0;
    for (const Operations& ops : kOperations) {
        StringSink whole;
        WriteEnds blocks;
        {
            OutputBuffer out(whole, LineEnd::CrLf);
            ops.write(out);
            ASSERT_TRUE(out.flush());
        }
        {
            OutputBuffer out(blocks, LineEnd::CrLf);
            ops.write(out);
            ASSERT_TRUE(out.flush());
        }
        EXPECT_TRUE(blocks.bytes == whole.bytes) << ops.name;
        for (std::size_t i = 0; i + 1 < blocks.ends.size(); ++i)
            EXPECT_EQ(blocks.ends[i] % (std::size_t{64} << 10), 0u) << ops.name << ", write " << i;
        writesBeforeTheLast += blocks.ends.size() - 1;
    }
    EXPECT_GT(writesBeforeTheLast, 3u);
}

TEST(OutputBuffer, WritingAfterTheLastFlushTakesANewRoom)
{
    SmallRooms lent;
    OutputBuffer out(lent, LineEnd::Lf);
    out.putRaw("abc");
    ASSERT_TRUE(out.flush());
    out.putRaw("def");
    out.put('\n');
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(lent.bytes, "abcdef\n");
    EXPECT_EQ(lent.fills, 2);
}

// One room lent, full of 'A' before the buffer writes into it.
class MarkedRoom final : public LendingSink {
public:
    bool write(const char*, std::size_t) override { return true; }
    Room room() override { return {room_.data(), room_.size()}; }
    void filled(std::size_t) override {}
    const std::string& bytes() const { return room_; }

private:
    std::string room_ = std::string(kMinRoom, 'A');
};

// The test hook: with it on, the room a buffer has not written holds 0xFF (what a fast path
// that skips a byte leaves there); with it off, what the room held before. The tests' own runs
// keep it on (tests/engine/poisoned_output_room.cpp).
TEST(OutputBuffer, ThePoisonHookFillsTheUnwrittenRoomAndOnlyThen)
{
    for (const bool poisoned : {false, true}) {
        poisonOutputRoom(poisoned);
        MarkedRoom sink;
        OutputBuffer out(sink, LineEnd::Lf);
        out.putRaw("ab");
        const std::string& room = sink.bytes();
        EXPECT_EQ(room.substr(0, 2), "ab");
        const char unwritten = poisoned ? '\xFF' : 'A';
        EXPECT_EQ(room.find_first_not_of(unwritten, 2), std::string::npos)
            << (poisoned ? "poisoned" : "not poisoned");
    }
    poisonOutputRoom(true);
}

} // namespace
} // namespace tesselin
