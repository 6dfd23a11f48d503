// The input's text conventions: CR LF reaches the scanner as LF, 0x1A ends the input, and the
// result does not depend on how the source cuts its bytes into pieces.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "engine/conversion.h"
#include "engine/io/text_input.h"
#include "tests/engine/test_bytes.h"

namespace {

using tesselin::ByteSource;
using tesselin::Command;
using tesselin::OutputEncoding;
using tesselin::ParagraphModel;
using tesselin::TextInput;

// Hands out at most `piece` bytes a read, to put every byte at a piece boundary.
class TrickleSource final : public ByteSource {
public:
    TrickleSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    long read(char* buf, std::size_t cap) override
    {
        const std::size_t k = std::min({cap, piece_, bytes_.size() - pos_});
        bytes_.copy(buf, k, pos_);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

std::string readAll(TextInput& input, std::size_t cap)
{
    std::string text;
    std::string buf(cap, '\0');
    for (long n; (n = input.read(buf.data(), cap)) > 0;)
        text.append(buf.data(), static_cast<std::size_t>(n));
    return text;
}

struct TextCase {
    const char* name;
    std::string raw;
    std::string text;
};

TEST(TextInput, ConventionsHoldForEveryPieceSize)
{
    const TextCase cases[] = {
        {"crlf becomes lf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr stays", "a\rb\r", "a\rb\r"},
        {"cr cr lf keeps the first", "a\r\r\nb", "a\r\nb"},
        {"ctrl-z ends the input",
         "ab\x1A"
         "cd\r\n",
         "ab"},
        {"cr before ctrl-z stays", "ab\r\x1A\n", "ab\r"},
        {"nul is ordinary", std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
        {"only a cr", "\r", "\r"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1, 2, 3, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TrickleSource source(c.raw, piece);
            TextInput input(source);
            EXPECT_EQ(readAll(input, 2), c.text);
            ASSERT_TRUE(input.rewind());
            EXPECT_EQ(readAll(input, 4096), c.text) << "after a rewind";
        }
    }
}

// A run driven by the in-memory entry; the output file's line ends are CR LF.
std::string format(const std::string& input,
                   tesselin::ParagraphModel model = tesselin::ParagraphModel::Fixed)
{
    tesselin::RunSettings settings;
    settings.paragraphModel = model;
    return tesselin::convertBytes(settings, input, Command::Format).output;
}

TEST(RunDriver, CrLfInputGivesTheSameOutputAsLf)
{
    const std::string lf = "  ab\xD6\xD0\n\ncd ef\n  \xCE\xC4\n";
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const auto model : {tesselin::ParagraphModel::Variable, tesselin::ParagraphModel::Fixed}) {
        EXPECT_EQ(format(crlf, model), format(lf, model));
        EXPECT_EQ(tesselin::convertBytes({}, crlf, Command::Convert).output,
                  tesselin::convertBytes({}, lf, Command::Convert).output);
    }
}

TEST(RunDriver, EveryLineEndIsCrLfOrLfOnRequest)
{
    const std::string input = "ab\n\n\xD6\xD0\n\ncd\n";
    const auto crlf = tesselin::convertBytes({}, input, Command::Format);
    EXPECT_EQ(crlf.output, "ab\r\n\r\n\xD6\xD0\r\n\r\ncd\r\n");
    const auto lf = tesselin::convertBytes({}, input, Command::Format, tesselin::LineEnd::Lf);
    EXPECT_EQ(lf.output, "ab\n\n\xD6\xD0\n\ncd\n");
}

TEST(RunDriver, EmptyInput)
{
    const auto formatted = tesselin::convertBytes({}, "", Command::Format);
    EXPECT_EQ(formatted.result, tesselin::kRunDone);
    EXPECT_EQ(formatted.output, "");
    EXPECT_EQ(formatted.diagnostics, "");
    const auto converted = tesselin::convertBytes({}, "", Command::Convert);
    EXPECT_EQ(converted.result, tesselin::kRunDone);
    EXPECT_EQ(converted.output, "");
    EXPECT_EQ(converted.diagnostics, "No GB or HZ words are found in the file!\n");
}

TEST(RunDriver, EachRunStartsFromTheInitialState)
{
    // A Format run at width 4 that ends inside an HZ stretch, then runs that must not notice it.
    tesselin::RunSettings narrow{.userWidth = 4,
                                 .outputEncoding = OutputEncoding::Hz,
                                 .paragraphModel = ParagraphModel::Fixed};
    const std::string gbLine(100, '\xB0');
    const auto first = tesselin::convertBytes(narrow, "\n" + gbLine, Command::Format);
    const auto alone = tesselin::convertBytes({}, gbLine, Command::Convert);
    const auto again = tesselin::convertBytes(narrow, "\n" + gbLine, Command::Format);
    EXPECT_EQ(again.output, first.output);
    // 50 GB characters wrap at 80 columns: 40 on the first line, whatever width ran before.
    EXPECT_EQ(alone.output, "~{" + std::string(80, '0') + "~}\r\n~{" + std::string(20, '0') + "~}");
}

} // namespace

namespace {

// How the input reaches the run: each kind of descriptor a front end may hand it.
enum class InputKind { FileAtStart, FileAtOffset, Pipe, Socket, Terminal };

struct DescriptorCase {
    const char* name;
    InputKind kind;
};

// Feeds bytes into a descriptor from a thread, as another program would, and closes it.
class Feeder {
public:
    Feeder(int fd, std::string bytes)
        : thread_([fd, bytes = std::move(bytes)] {
              for (std::size_t at = 0; at < bytes.size();) {
                  const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                  if (n <= 0) break;
                  at += static_cast<std::size_t>(n);
              }
              ::close(fd);
          })
    {
    }
    ~Feeder() { thread_.join(); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

private:
    std::thread thread_;
};

} // namespace

TEST(FdSource, AFileReadByOffsetCountsFromWhereTheRunBegan)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    const std::string bytes = "..abcdef";
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 2, SEEK_SET); // the run's input starts two bytes in
    {
        tesselin::FdSource inOrder(fd, true);
        EXPECT_EQ(inOrder.positional(), nullptr) << "read by offset without being asked to";
        tesselin::FdSource source(fd, true, true);
        tesselin::PositionalSource* const at = source.positional();
        ASSERT_NE(at, nullptr);
        char buf[8] = {};
        EXPECT_EQ(at->readAt(buf, 3, 2), 3);
        EXPECT_EQ(std::string(buf, 3), "cde");
        EXPECT_EQ(at->readAt(buf, 8, 0), 6) << "a read by offset ends at the file's end";
        EXPECT_EQ(std::string(buf, 6), "abcdef");
        EXPECT_EQ(at->readAt(buf, 8, 6), 0);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << "the descriptor's own offset moved";
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    tesselin::FdSource pipeSource(ends[0], true, true);
    EXPECT_EQ(pipeSource.positional(), nullptr) << "a pipe has no offsets";
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(fd);
}

TEST(RunDriver, GbHzReadsWhatTheDescriptorDeliversWhateverItIs)
{
    // The detection reads up to its decision and the conversion reads again from where the run
    // began: the offset of a file given part read, the spooled start of a pipe or a socket.
    // Two bytes skipped decide between GB (b0a1) and HZ (~{<:~}).
    const std::string skipped = tesselin::test::hex("b0 a1");
    const std::string hz = tesselin::test::hex("20 7e 7b 3c 3a 7e 7d 0a");
    // A GB character after several reads of the detection, and as many bytes after it.
    std::string longGb(std::size_t{300} << 10, 'a');
    longGb.append("\n\xD6\xD0\n").append(std::size_t{300} << 10, 'a').append("\n");
    const DescriptorCase cases[] = {
        {"a file from its start", InputKind::FileAtStart},
        {"a file two bytes in", InputKind::FileAtOffset},
        {"a pipe", InputKind::Pipe},
        {"a socket", InputKind::Socket},
        {"a terminal, ended by ^D", InputKind::Terminal},
    };
    for (const std::string& body : {hz, longGb}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(body.size()) + " bytes");
            const std::string all = skipped + body;
            // What the run must give: the bytes the descriptor delivers, converted.
            const std::string delivered = c.kind == InputKind::FileAtStart ? all : body;
            int fd = -1;
            int feed = -1;
            int master = -1; // a terminal's other side, closed after the run
            if (c.kind == InputKind::Terminal) {
                // A terminal's input comes a line at a time, so only short lines; its end (^D)
                // is not for ever: a second read would wait for more typing.
                if (body.size() > 1000) continue;
                master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(master, 0);
                ASSERT_EQ(::grantpt(master), 0);
                ASSERT_EQ(::unlockpt(master), 0);
                fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                termios mode{};
                ASSERT_EQ(::tcgetattr(fd, &mode), 0);
                mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                ASSERT_EQ(::tcsetattr(fd, TCSANOW, &mode), 0);
                const std::string typed = delivered + "\x04";
                ASSERT_EQ(::write(master, typed.data(), typed.size()),
                          static_cast<ssize_t>(typed.size()));
            } else if (c.kind == InputKind::FileAtStart || c.kind == InputKind::FileAtOffset) {
                std::FILE* file = std::tmpfile();
                ASSERT_NE(file, nullptr);
                fd = ::dup(::fileno(file));
                std::fclose(file);
                ASSERT_EQ(::write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
                ::lseek(fd, c.kind == InputKind::FileAtStart ? 0 : 2, SEEK_SET);
            } else {
                int ends[2];
                ASSERT_EQ(c.kind == InputKind::Pipe ? ::pipe(ends)
                                                    : ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends),
                          0);
                fd = ends[0];
                feed = ends[1];
            }
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            std::string received;
            std::thread reader([&] {
                char buf[65536];
                for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
                    received.append(buf, static_cast<std::size_t>(n));
            });
            tesselin::RunFiles files;
            files.input.fd = fd;
            files.output.fd = out[1];
            tesselin::RunReport report;
            {
                const auto feeder = feed >= 0 ? std::make_unique<Feeder>(feed, delivered) : nullptr;
                report = tesselin::runConversion({}, files, Command::Convert);
            }
            ::close(out[1]);
            reader.join();
            ::close(out[0]);
            ::close(fd);
            if (master >= 0) ::close(master);
            EXPECT_EQ(report.result, tesselin::kRunDone) << std::strerror(report.error);
            const std::string expected =
                tesselin::convertBytes({}, delivered, Command::Convert).output;
            EXPECT_TRUE(tesselin::test::sameBytes(received, expected));
        }
    }
}
