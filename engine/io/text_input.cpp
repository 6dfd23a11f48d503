/*
 * Delivers the run's input from memory or a descriptor and turns it into text. TextInput::read
 * pulls raw pieces from a ByteSource, cuts them at the first 0x1A and compacts them in the
 * caller's buffer, carrying a trailing CR over to the next piece. Where a descriptor cannot seek,
 * FdSource copies what it reads into a temporary file, so that one rewind can replay it before
 * reading continues.
 */
#include "engine/io/text_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/byte_sink.h"
#include "engine/io/unnamed_temporary.h"

namespace tesselin {

// Copies the segments between CRs down over the dropped ones: "a\r\nb\r" (5 bytes) becomes
// "a\nb\r" (4). A CR as the last byte stays, since its successor is not visible here;
// TextInput::read holds it back.
std::size_t dropCrBeforeLf(char* buf, std::size_t n)
{
    char* out = buf;
    const char* in = buf;
    const char* const end = buf + n;
    while (in < end) {
        const void* cr = std::memchr(in, '\r', static_cast<std::size_t>(end - in));
        const char* stop = cr ? static_cast<const char*>(cr) : end;
        const auto k = static_cast<std::size_t>(stop - in);
        if (out != in) std::memmove(out, in, k);
        out += k;
        in = stop;
        if (in == end) break;
        if (in + 1 < end && in[1] == '\n') {
            ++in; // the LF is copied with the next segment
        } else {
            *out++ = *in++;
        }
    }
    return static_cast<std::size_t>(out - buf);
}

long MemorySource::read(char* buf, std::size_t cap)
{
    const std::size_t k = std::min(cap, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
}

long MemorySource::readAt(char* buf, std::size_t cap, long long offset)
{
    if (offset < 0) return -1;
    const auto at = static_cast<unsigned long long>(offset);
    // Checked before the subtraction below, which would otherwise wrap round.
    if (at >= bytes_.size()) return 0;
    const std::size_t k = std::min<std::size_t>(cap, bytes_.size() - static_cast<std::size_t>(at));
    std::memcpy(buf, bytes_.data() + at, k);
    return static_cast<long>(k);
}

FdSource::FdSource(int fd, bool mayRewind, bool byOffset) : fd_(fd)
{
    struct stat st {};
    const bool seekable = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    if (seekable) start_ = ::lseek(fd, 0, SEEK_CUR);
    // A block device can seek but is not offered by offset.
    byOffset_ = byOffset && start_ >= 0 && S_ISREG(st.st_mode);
    spooling_ = start_ < 0 && mayRewind;
}

FdSource::~FdSource()
{
    if (spool_ >= 0) ::close(spool_);
}

long FdSource::readFd(char* buf, std::size_t cap)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buf, cap);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            lastError_ = errno;
            return -1;
        }
    }
}

long FdSource::readAt(char* buf, std::size_t cap, long long offset)
{
    for (;;) {
        // Offsets count from where the run began: with start_ at 100, offset 20 reads byte 120.
        const ssize_t got = ::pread(fd_, buf, cap, static_cast<off_t>(start_ + offset));
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            lastError_ = errno;
            return -1;
        }
    }
}

bool FdSource::spool(const char* data, std::size_t n)
{
    if (spool_ < 0) spool_ = openUnnamedTemporary();
    if (spool_ < 0) {
        lastError_ = errno;
        return false;
    }
    FdSink copy(spool_);
    if (copy.write(data, n)) return true;
    lastError_ = copy.lastError();
    return false;
}

// When the copy runs out, the same call goes on to the descriptor, so the caller never takes the
// end of the copy for the end of the input.
long FdSource::read(char* buf, std::size_t cap)
{
    if (replaying_) {
        for (;;) {
            const ssize_t got = ::read(spool_, buf, cap);
            if (got > 0) return static_cast<long>(got);
            if (got == 0) break; // the copy is read: on with the descriptor
            if (errno != EINTR) {
                lastError_ = errno;
                return -1;
            }
        }
        replaying_ = false;
    }
    // The end of a terminal is not for ever: once seen, it is not asked for again.
    if (ended_) return 0;
    const long got = readFd(buf, cap);
    if (got > 0 && spooling_ && !spool(buf, static_cast<std::size_t>(got))) return -1;
    // Not set for a seekable descriptor: rewind() leaves ended_ alone, so the second pass would
    // end at once.
    if (got == 0 && start_ < 0) ended_ = true;
    return got;
}

bool FdSource::rewind()
{
    if (start_ >= 0) {
        if (::lseek(fd_, start_, SEEK_SET) == start_) return true;
        lastError_ = errno;
        return false;
    }
    if (!spooling_) {
        // Read twice already, or never meant to be: a pipe has no way back.
        lastError_ = ESPIPE;
        return false;
    }
    // Cleared even when nothing was read, so a descriptor that cannot seek gets one rewind only.
    spooling_ = false;
    if (spool_ < 0) return true; // nothing was read yet
    if (::lseek(spool_, 0, SEEK_SET) != 0) {
        lastError_ = errno;
        return false;
    }
    replaying_ = true;
    return true;
}

long TextInput::read(char* buf, std::size_t cap)
{
    for (;;) {
        if (ended_) return 0;
        std::size_t have = 0;
        if (pendingCr_) {
            buf[0] = '\r';
            have = 1;
        }
        // With cap 1 and a held CR this would ask for 0 bytes and take the answer for the end.
        const long got = source_.read(buf + have, cap - have);
        if (got < 0) return -1;
        // buf[i] is the source's byte at first + i until CRs are dropped.
        const long long first = sourceBytes_ - static_cast<long long>(have);
        sourceBytes_ += got;
        pendingCr_ = false;
        if (got == 0) {
            ended_ = true;
            sourceEnd_ = sourceBytes_;
            return static_cast<long>(have); // a CR at the very end stays
        }
        std::size_t n = have + static_cast<std::size_t>(got);
        if (const void* eof = std::memchr(buf, 0x1A, n)) {
            n = static_cast<std::size_t>(static_cast<const char*>(eof) - buf);
            ended_ = true;
        }
        // Counted before CRs are dropped, so sourceEnd_ stays a source offset: "ab\r" then "\ncd"
        // gives 2, then 2 + 4 = 6.
        std::size_t raw = n;
        n = dropCrBeforeLf(buf, n);
        // After 0x1A nothing can follow the CR, so it is kept.
        if (!ended_ && n > 0 && buf[n - 1] == '\r') {
            pendingCr_ = true;
            --n;
            --raw;
        }
        sourceEnd_ = first + static_cast<long long>(raw);
        // A piece that was only a CR leaves n at 0, which the caller would read as the end, so the
        // loop reads on.
        if (n > 0 || ended_) return static_cast<long>(n);
    }
}

bool TextInput::rewind()
{
    // A CR held from the first pass would otherwise be put before the first byte of the second.
    pendingCr_ = false;
    ended_ = false;
    sourceBytes_ = 0;
    sourceEnd_ = 0;
    return source_.rewind();
}

} // namespace tesselin
