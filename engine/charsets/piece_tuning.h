#pragma once
// How a text is cut into pieces for a change of character set: the same for the input and the
// output.

#include <cstddef>

namespace tesselin::charsets {

struct PieceTuning {
    std::size_t pieceSize = std::size_t{512} << 10; // bytes gathered before a piece is cut
    bool cut = true; // false: one stream even for a set that could be cut (tests compare)
};

} // namespace tesselin::charsets
