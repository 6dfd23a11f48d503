/*
 * Keeps a token's bytes outside memory and gives them back piece by piece. While the scan calls
 * add, the bytes are only hashed when the input can be read again by offset, and otherwise are
 * appended to an unnamed temporary file. Later forEachPiece calls readPiece with rising offsets,
 * and in the first case hashes what comes back to compare it with the scan's hash.
 */
#include "engine/io/held_bytes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#include "engine/io/byte_sink.h"
#include "engine/io/unnamed_temporary.h"

namespace tesselin {

HeldBytes::~HeldBytes()
{
    if (copy_ >= 0) ::close(copy_);
}

void HeldBytes::StreamHash::block(const unsigned char* p)
{
    constexpr std::uint64_t kOdd[4] = {0x9E3779B97F4A7C15U, 0xC2B2AE3D27D4EB4FU,
                                       0x165667B19E3779F9U, 0xD6E8FEB86659FD93U};
    for (int i = 0; i < 4; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        lanes_[i] = std::rotl((lanes_[i] ^ w) * kOdd[i], 31);
    }
}

// Cuts do not matter because bytes short of a block wait in carry_: after 40 bytes 8 wait, and 30
// more first complete that block with 24, then leave 6.
void HeldBytes::StreamHash::add(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    total_ += n;
    if (carried_ > 0) {
        const std::size_t k = std::min(n, sizeof carry_ - carried_);
        std::memcpy(carry_ + carried_, p, k);
        carried_ += k;
        p += k;
        n -= k;
        if (carried_ < sizeof carry_) return;
        block(carry_);
        carried_ = 0;
    }
    for (; n >= sizeof carry_; p += sizeof carry_, n -= sizeof carry_)
        block(p);
    std::memcpy(carry_, p, n);
    carried_ = n;
}

std::uint64_t HeldBytes::StreamHash::value() const
{
    // Finishing works on a copy, so more bytes may be added afterwards. Zero padding alone would
    // make "a" and "a\0" equal; starting from total_ (1 against 2) tells them apart.
    StreamHash last = *this;
    std::memset(last.carry_ + last.carried_, 0, sizeof carry_ - last.carried_);
    last.block(last.carry_);
    std::uint64_t h = total_;
    for (const std::uint64_t lane : last.lanes_)
        h = std::rotl((h ^ lane) * 0x9E3779B97F4A7C15U, 29);
    return h;
}

bool HeldBytes::add(const unsigned char* from, const unsigned char* to)
{
    const auto n = static_cast<std::size_t>(to - from);
    if (n == 0) return true;
    if (source_ != nullptr) {
        first_.add(std::string_view(reinterpret_cast<const char*>(from), n));
    } else {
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
    // Counted only once hashed or written in full, so readPiece never asks for bytes of a failed
    // add.
    size_ += n;
    return true;
}

std::string_view HeldBytes::readPiece(std::uint64_t at)
{
    // Needs at <= size_, or the subtraction wraps. With 70000 bytes held, the pieces are 65536 and
    // 4464.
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
            // pread leaves the descriptor's position alone, so a later add still appends at the
            // copy's end.
            const ssize_t r =
                ::pread(copy_, piece_.get() + got, want - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error_ = errno;
            n = static_cast<long>(r);
        }
        if (n <= 0) return {}; // an error, or the bytes are no longer there
        got += static_cast<std::size_t>(n);
    }
    // The view points into piece_, which the next call overwrites.
    return {piece_.get(), want};
}

} // namespace tesselin
