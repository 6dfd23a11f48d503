#pragma once
// The knobs of a run that only the tests turn. Every default is what the front ends run.

#include <cstddef>

namespace tesselin {

// A long token whose output is certain before its end goes to its rule in pieces of about this
// many bytes, and one whose rule only its end decides is held outside memory from this size on
// (engine/io/held_bytes.h), so that memory is bounded by the piece.
constexpr std::size_t kTokenPiece = std::size_t{128} << 10;

struct RunTuning {
    // true: stretches of common text are taken at once beside the automaton, with the same
    // result; false: every token goes through the automaton, the reference the fast paths are
    // tested against.
    bool fastPaths = true;
    std::size_t tokenPiece = kTokenPiece; // tests make it small
    long failingPiece = -1; // the conversion of this piece (from 0) of a parallel run fails
};

// The output buffers of every later run fill the room they have not written yet with 0xFF
// instead of leaving what earlier output left there, so that a fast path that moves the
// position over a byte it did not write differs from the automaton. Off unless a test turns it
// on; process-wide, for the tests' whole run.
void poisonOutputRoom(bool on);

} // namespace tesselin
