// Writing to a descriptor: several pieces at once land in order, whatever their number and
// sizes, and a failed write reports its error.

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/byte_sink.h"
#include "tests/engine/scratch_dir.h"

namespace tesselin {
namespace {

// Needs a descriptor opened for reading as well as writing. It rewinds the file offset that the
// sink's writes moved and leaves it at the end. A read error ends the loop just as end of file
// does, so it surfaces as a mismatch in the caller's comparison.
std::string readBack(int fd)
{
    std::string bytes;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(got));
    return bytes;
}

TEST(FdSink, ManyPiecesAtOnceLandInOrder)
{
    test::ScratchDir dir;
    // More pieces than one writev takes here, some empty, one large.
    std::vector<std::string> texts;
    for (int i = 0; i < 150; ++i)
        texts.push_back(i % 7 == 0 ? std::string() : std::string(1 + i * 13, char('a' + i % 26)));
    texts[75] = std::string(300000, 'x');
    std::vector<iovec> pieces;
    std::string expected;
    for (std::string& t : texts) {
        pieces.push_back({t.data(), t.size()});
        expected += t;
    }
    const int fd = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    ASSERT_TRUE(sink.writePieces(pieces.data(), static_cast<int>(pieces.size())));
    ASSERT_TRUE(sink.writePieces(pieces.data(), 0));
    EXPECT_TRUE(readBack(fd) == expected);
    ::close(fd);
}

TEST(FdSink, AFailedWriteOfPiecesReportsItsError)
{
    test::ScratchDir dir;
    // O_CREAT makes the file, but O_RDONLY leaves the descriptor unwritable, so the system refuses
    // the write with EBADF.
    const int fd = ::open((dir / "in").c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    char text[] = "abc";
    const iovec pieces[] = {{text, 3}, {text, 2}};
    EXPECT_FALSE(sink.writePieces(pieces, 2));
    EXPECT_EQ(sink.lastError(), EBADF);
    ::close(fd);
}

} // namespace
} // namespace tesselin
