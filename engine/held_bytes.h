#pragma once
// The bytes of a long token whose rule only its end decides, held outside memory until then:
// read again from the input where it can be read by offset (a regular file), and otherwise
// copied to an unnamed temporary file in $TMPDIR (engine/unnamed_temporary.h), as they are
// scanned. Memory stays one piece whatever the token's length.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/text_input.h"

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
    // when they could not be read back, or the input no longer holds them all.
    template <typename F> bool forEachPiece(F f)
    {
        for (std::uint64_t at = 0; at < size_;) {
            const std::string_view piece = readPiece(at);
            if (piece.empty()) return false;
            f(piece);
            at += piece.size();
        }
        return true;
    }

private:
    // The bytes from `at` on, at most kPieceBytes, up to the end of what was added; empty on a
    // failure (no memory for the piece included).
    std::string_view readPiece(std::uint64_t at);

    PositionalSource* source_;
    long long offset_;
    int copy_ = -1; // the copy, once a byte was copied
    std::uint64_t size_ = 0;
    int error_ = 0;
    std::unique_ptr<char[]> piece_; // room for one piece, once one is read
};

} // namespace tesselin
