#pragma once
// The bytes of a long token whose rule only its end decides, held outside memory until then:
// read again from the input where it can be read by offset (a regular file), and otherwise
// copied to an unnamed temporary file in $TMPDIR (engine/io/unnamed_temporary.h), as they are
// scanned. Memory stays one piece whatever the token's length.
//
// Bytes read again are checked against a hash of those read first: a file changed in between
// (rewritten in place, truncated) fails the run instead of giving an output of bytes the scan
// never saw.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/io/text_input.h"

namespace tesselin {

class HeldBytes {
public:
    // The pieces forEachPiece hands over: even, so that a piece of GB text holds whole characters.
    static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

    // source: the input by offset, where the token's first byte is at `offset`; nullptr: the
    // bytes are copied as they come.
    HeldBytes(PositionalSource* source, long long offset) : source_(source), offset_(offset) {}
    ~HeldBytes();
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // The token's next bytes, which follow those added before in the input; false when they
    // could not be copied (error() tells why).
    bool add(const unsigned char* from, const unsigned char* to);

    std::uint64_t size() const { return size_; }
    int error() const { return error_; }

    // Hands every byte added, in order, to f in texts of kPieceBytes (the last one fewer); false
    // when they could not be read back, or the input no longer holds them as they were (f may
    // have had some pieces then).
    template <typename F> bool forEachPiece(F f)
    {
        StreamHash again;
        for (std::uint64_t at = 0; at < size_;) {
            const std::string_view piece = readPiece(at);
            if (piece.empty()) return false;
            if (source_ != nullptr) again.add(piece);
            f(piece);
            at += piece.size();
        }
        return source_ == nullptr || again.value() == first_.value();
    }

    // A 64-bit hash of a byte stream, the same however the stream is cut: four lanes of eight
    // bytes at a time, each step a bijection of the lane (so a change of one word always shows),
    // rotated so that changes in the high bits of two words do not cancel.
    class StreamHash {
    public:
        void add(std::string_view bytes);
        std::uint64_t value() const;

    private:
        void block(const unsigned char* p);
        std::uint64_t lanes_[4] = {1, 2, 3, 4};
        unsigned char carry_[32] = {};
        std::size_t carried_ = 0;
        std::uint64_t total_ = 0;
    };

private:
    // The bytes from `at` on, at most kPieceBytes, up to the end of what was added; empty on a
    // failure (no memory for the piece included).
    std::string_view readPiece(std::uint64_t at);

    PositionalSource* source_;
    long long offset_;
    int copy_ = -1; // the copy, once a byte was copied
    std::uint64_t size_ = 0;
    int error_ = 0;
    StreamHash first_; // of the bytes as the scan read them, when they are to be read again
    std::unique_ptr<char[]> piece_; // room for one piece, once one is read
};

} // namespace tesselin
