/*
 * Delivers input text in chunks from memory or a file descriptor, with CR LF reduced to LF and the
 * text ended at the first 0x1A byte. TextInput pulls raw bytes from its source and edits them in
 * the caller's buffer. A CR that ends a chunk is carried over to the next read, since only the
 * following byte decides its fate.
 */
#include "engine/text_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tesselin {

namespace {

// Drops every CR that is directly followed by LF within buf[0, n); returns the new length.
std::size_t dropCrBeforeLf(char* buf, std::size_t n)
{
    char* out = buf;
    const char* in = buf;
    const char* const end = buf + n;
    while (in < end) {
        const void* cr = std::memchr(in, '\r', static_cast<std::size_t>(end - in));
        const char* stop = cr ? static_cast<const char*>(cr) : end;
        const auto k = static_cast<std::size_t>(stop - in);
        // Source and target may overlap, hence memmove; until a CR has been dropped nothing needs
        // moving.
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

} // namespace

long MemorySource::read(char* buf, std::size_t cap)
{
    const std::size_t k = std::min(cap, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
}

long FdSource::read(char* buf, std::size_t cap)
{
    for (;;) {
        const ssize_t got = ::read(fd_, buf, cap);
        if (got >= 0) return static_cast<long>(got);
        // A call interrupted by a signal is repeated; other errors are kept in lastError_.
        if (errno != EINTR) {
            lastError_ = errno;
            return -1;
        }
    }
}

bool FdSource::rewind()
{
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    lastError_ = errno;
    return false;
}

long TextInput::read(char* buf, std::size_t cap)
{
    for (;;) {
        if (ended_) return 0;
        std::size_t have = 0;
        if (pendingCr_) {
            // The held CR takes one byte of the buffer, so cap must be at least 2: a zero-byte
            // read would look like the end.
            buf[0] = '\r';
            have = 1;
        }
        const long got = source_.read(buf + have, cap - have);
        // pendingCr_ is still set here, so a failed read does not lose the CR.
        if (got < 0) return -1;
        pendingCr_ = false;
        if (got == 0) {
            ended_ = true;
            return static_cast<long>(have); // a CR at the very end stays
        }
        std::size_t n = have + static_cast<std::size_t>(got);
        if (const void* eof = std::memchr(buf, 0x1A, n)) {
            n = static_cast<std::size_t>(static_cast<const char*>(eof) - buf);
            ended_ = true;
        }
        n = dropCrBeforeLf(buf, n);
        // For "ab\r" this returns "ab"; if "\ncd" follows, the next call sees "\r\ncd" and returns
        // "\ncd".
        if (!ended_ && n > 0 && buf[n - 1] == '\r') {
            pendingCr_ = true;
            --n;
        }
        // A chunk of a lone CR leaves n = 0, which callers would take for the end, so it reads on.
        if (n > 0 || ended_) return static_cast<long>(n);
    }
}

bool TextInput::rewind()
{
    pendingCr_ = false;
    ended_ = false;
    return source_.rewind();
}

} // namespace tesselin
