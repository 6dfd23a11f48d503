// A piece's output: written through its thread's own room and copied on into the pool's rooms,
// it hands over exactly the bytes written, in order, whatever the sizes of the parts.

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/parallel/room_pool.h"

namespace {

using tesselin::pieces::PieceOutput;
using tesselin::pieces::RoomPool;

// Bytes that differ from place to place, so that a part copied to the wrong place shows.
std::string distinctBytes(std::size_t n, unsigned seed)
{
    std::string bytes(n, '\0');
    unsigned x = seed * 2654435761U + 1;
    for (char& c : bytes) {
        x = x * 1103515245U + 12345U;
        c = static_cast<char>(x >> 23);
    }
    return bytes;
}

// How the bytes are given to the output: through the lent room in parts of the sizes given (in
// turn), or by write() in parts of those sizes.
enum class Giving { LentRoom, Write, Both };

// Gives bytes to output in parts of the sizes in turn, and returns what it hands over.
std::string giveAndHandOver(PieceOutput& output, const std::string& bytes,
                            const std::vector<std::size_t>& parts, Giving giving)
{
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t n = std::min(parts[i % parts.size()], bytes.size() - at);
        const bool lent = giving == Giving::LentRoom || (giving == Giving::Both && i % 2 == 0);
        if (lent) {
            const PieceOutput::Room room = output.room();
            EXPECT_GE(room.size, tesselin::LendingSink::kMinRoom);
            const std::size_t k = std::min(n, room.size);
            std::memcpy(room.data, bytes.data() + at, k);
            output.filled(k);
            at += k;
        } else {
            EXPECT_TRUE(output.write(bytes.data() + at, n));
            at += n;
        }
    }
    std::string handed;
    output.handOver([&handed](char* room, std::size_t n) {
        EXPECT_LE(n, RoomPool::kRoomBytes);
        handed.append(room, n);
    });
    return handed;
}

TEST(PieceOutput, PartsOfEverySizeAreHandedOverInOrder)
{
    constexpr std::size_t kScratch = PieceOutput::kScratchBytes;
    constexpr std::size_t kRoom = RoomPool::kRoomBytes;
    // Parts that leave the copy's end at every offset in a cache line, fill the lent room to
    // its end, end a pool's room exactly or one byte past it, and write more than a room.
    const std::vector<std::vector<std::size_t>> partSizes = {
        {1},
        {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 63, 64, 65},
        {15, 16, 17},
        {4095, 4096, 4097},
        {kScratch},
        {kScratch - 1},
        {kScratch, 1},
        {kRoom - 1, 2},
        {kRoom + 5},
        {100000, 3, kScratch - 7},
    };
    RoomPool pool;
    pool.reserve(4);
    for (const Giving giving : {Giving::LentRoom, Giving::Write, Giving::Both}) {
        for (std::size_t i = 0; i < partSizes.size(); ++i) {
            const std::vector<std::size_t>& parts = partSizes[i];
            // Short of a room, a room and a part, several rooms.
            for (const std::size_t total : {std::size_t{70}, kRoom + 333, 3 * kRoom + 4321}) {
                if (parts.size() == 1 && parts[0] == 1 && total > kRoom + 333) continue;
                SCOPED_TRACE(::testing::Message() << "parts #" << i << ", " << total
                                                  << " bytes, giving " << static_cast<int>(giving));
                PieceOutput output(pool);
                const std::string bytes = distinctBytes(total, static_cast<unsigned>(i));
                const std::string handed = giveAndHandOver(output, bytes, parts, giving);
                ASSERT_EQ(handed.size(), bytes.size());
                ASSERT_TRUE(handed == bytes);
                // Used again, as a piece's output is, after clear().
                output.clear();
                const std::string again = distinctBytes(total / 2 + 1, 99);
                ASSERT_TRUE(giveAndHandOver(output, again, parts, giving) == again);
            }
        }
    }
}

TEST(PieceOutput, ThreadsWritingAtOnceKeepTheirOwnBytes)
{
    // Each thread lends its own room: outputs filled at the same time on several threads get
    // only their own bytes.
    RoomPool pool;
    constexpr int kThreads = 4;
    std::vector<std::string> handed(kThreads);
    std::vector<std::string> bytes(kThreads);
    for (int t = 0; t < kThreads; ++t)
        bytes[static_cast<std::size_t>(t)] =
            distinctBytes(5 * RoomPool::kRoomBytes + 17, static_cast<unsigned>(t) + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &handed, &bytes, t] {
            const auto i = static_cast<std::size_t>(t);
            PieceOutput output(pool);
            // Many small parts, so that the threads' copies interleave.
            handed[i] = giveAndHandOver(output, bytes[i], {97, 1000, 31}, Giving::LentRoom);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const auto i = static_cast<std::size_t>(t);
        EXPECT_TRUE(handed[i] == bytes[i]) << "thread " << t;
    }
}

} // namespace
