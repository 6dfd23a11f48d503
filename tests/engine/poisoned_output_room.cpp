// Every run of the engine's tests fills its output buffers' unwritten room with 0xFF, so that a
// fast path that moves over a byte it did not write shows against the automaton.

#include "engine/run_tuning.h"

namespace {

const bool poisoned = [] {
    tesselin::poisonOutputRoom(true);
    return true;
}();

} // namespace
