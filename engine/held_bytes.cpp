/*
 * Keeps a long stretch of bytes out of memory and gives it back in pieces. When a positional
 * source can supply the bytes again, add() only counts them; otherwise it appends them to an
 * unnamed file. readPiece() later fetches them by offset from whichever holds them, with size_ as
 * the limit.
 */
#include "engine/held_bytes.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <unistd.h>

#include "engine/byte_sink.h"
#include "engine/unnamed_temporary.h"

namespace tesselin {

HeldBytes::~HeldBytes()
{
    if (copy_ >= 0) ::close(copy_);
}

bool HeldBytes::add(const unsigned char* from, const unsigned char* to)
{
    const auto n = static_cast<std::size_t>(to - from);
    if (n == 0) return true;
    if (source_ == nullptr) {
        if (copy_ < 0) copy_ = openUnnamedTemporary();
        if (copy_ < 0) {
            error_ = errno;
            return false;
        }
        FdSink copy(copy_);
        if (!copy.write(reinterpret_cast<const char*>(from), n)) {
            error_ = copy.lastError();
            return false;
        }
    }
    // Grows only once the copy has succeeded, so size_ never counts bytes whose copying failed.
    size_ += n;
    return true;
}

std::string_view HeldBytes::readPiece(std::uint64_t at)
{
    // With size_ 70000, at 0 wants 65536 bytes and at 65536 the remaining 4464.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size_ - at));
    if (piece_ == nullptr) piece_.reset(new (std::nothrow) char[kPieceBytes]);
    if (piece_ == nullptr) {
        error_ = ENOMEM;
        return {};
    }
    std::size_t got = 0;
    while (got < want) {
        long n = 0;
        if (source_ != nullptr) {
            n = source_->readAt(piece_.get() + got, want - got,
                                offset_ + static_cast<long long>(at + got));
        } else {
            // pread leaves the descriptor's offset alone, so a later add() still appends at the
            // end.
            const ssize_t r = ::pread(copy_, piece_.get() + got, want - got,
                                      static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error_ = errno;
            n = static_cast<long>(r);
        }
        if (n <= 0) return {}; // an error, or the bytes are no longer there
        got += static_cast<std::size_t>(n);
    }
    return {piece_.get(), want};
}

} // namespace tesselin
