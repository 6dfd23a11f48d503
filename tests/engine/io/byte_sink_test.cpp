// Writing to a descriptor: several pieces at once land in order, whatever their number and
// sizes, and a failed write reports its error.

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/io/byte_sink.h"
#include "tests/engine/scratch_dir.h"

namespace tesselin {
namespace {

// Checks FdSink on real files in scratch directories, by single writes and by lists of pieces,
// against an expected string built alongside. The tests keep ownership of the descriptor and read
// the file back through it, rewinding first because the sink's writes left the offset at the end.
// A last test runs whole conversions and looks only at the size and disk blocks of the finished
// output.
std::string readBack(int fd)
{
    std::string bytes;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    // A read error ends the loop just as end of file does, so it shows up as missing bytes in the
    // caller's comparison.
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(got));
    return bytes;
}

TEST(FdSink, ManyPiecesAtOnceLandInOrder)
{
    test::ScratchDir dir;
    // More pieces than one writev takes here, some empty, one large.
    std::vector<std::string> texts;
    texts.reserve(150);
    for (int i = 0; i < 150; ++i)
        texts.push_back(i % 7 == 0 ? std::string() : std::string(1 + i * 13, char('a' + i % 26)));
    texts[75] = std::string(300000, 'x');
    std::vector<iovec> pieces;
    std::string expected;
    for (std::string& t : texts) {
        // Each piece points into its string in texts, so texts must not change until the writes
        // are done.
        pieces.push_back({t.data(), t.size()});
        expected += t;
    }
    const int fd = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    ASSERT_TRUE(sink.writePieces(pieces.data(), static_cast<int>(pieces.size())));
    // A count of zero must succeed and add nothing, which the comparison below confirms.
    ASSERT_TRUE(sink.writePieces(pieces.data(), 0));
    EXPECT_TRUE(readBack(fd) == expected);
    ::close(fd);
}

TEST(FdSink, AFailedWriteOfPiecesReportsItsError)
{
    test::ScratchDir dir;
    // O_CREAT makes the file, but the descriptor is open for reading only, so a write to it fails
    // with EBADF.
    const int fd = ::open((dir / "in").c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    char text[] = "abc";
    const iovec pieces[] = {{text, 3}, {text, 2}};
    EXPECT_FALSE(sink.writePieces(pieces, 2));
    EXPECT_EQ(sink.lastError(), EBADF);
    ::close(fd);
}

TEST(FdSink, BlocksReservedAheadHoldTheSameBytes)
{
    test::ScratchDir dir;
    const int fd = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    sink.reserveAhead();
    std::string expected;
    std::string text;
    for (int i = 0; expected.size() < (std::size_t{5} << 20); ++i) {
        // Lengths run from 1 to 300000: i = 1 gives 7920, and i = 38 wraps round to 923.
        text.assign(static_cast<std::size_t>(1 + i * 7919 % 300000),
                    static_cast<char>('a' + i % 26));
        if (i % 2 == 0) {
            ASSERT_TRUE(sink.write(text.data(), text.size()));
        } else {
            const iovec pieces[] = {{text.data(), text.size() / 2},
                                    {text.data() + text.size() / 2, text.size() - text.size() / 2}};
            ASSERT_TRUE(sink.writePieces(pieces, 2));
        }
        expected += text;
    }
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // Checked while the descriptor is still open: reserved blocks must not show in the file's
    // length.
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), expected.size()); // the size as written
    EXPECT_TRUE(readBack(fd) == expected);
    ::close(fd);
}

TEST(FdSink, ARunGivesBackTheBlocksReservedBeyondItsOutput)
{
    // A new output and one replacing an old file: once in place, the file holds no more
    // blocks than its bytes need (the reservation ahead was twice what was written).
    test::ScratchDir dir;
    std::string input;
    // Each line is 13 bytes, so the loop stops at 3145740, just past 3 MiB.
    while (input.size() < (std::size_t{3} << 20))
        input += "\xD6\xD0\xCE\xC4 abc def\n";
    {
        const int fd = ::open((dir / "in").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fd);
    }
    for (const int jobs : {1, 3}) {
        for (int round = 0; round < 2; ++round) { // new, then replacing
            RunOptions options;
            options.jobs = jobs;
            const RunReport report =
                runConversion(RunSettings{}, (dir / "in").c_str(), (dir / "out").c_str(),
                              Command::Convert, options);
            ASSERT_EQ(report.result, kRunDone);
            struct stat st {};
            ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
            ASSERT_GT(st.st_size, static_cast<off_t>(input.size()));
            // st_blocks counts units of 512 bytes whatever the file system's block size; the extra
            // 1 MiB leaves room for rounding and bookkeeping blocks.
            EXPECT_LE(st.st_blocks * 512, st.st_size + (off_t{1} << 20))
                << jobs << " jobs, round " << round;
        }
    }
}

} // namespace
} // namespace tesselin
