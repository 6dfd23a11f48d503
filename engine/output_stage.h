#pragma once
// A change of a run's output bytes that a parallel run makes piece by piece.

#include <string>
#include <string_view>

namespace tesselin {

// A change of the output's bytes that a parallel run makes piece by piece, on its own threads
// beside the conversion: one that keeps no state from one line to the next (a change of
// character set that may be cut at an ASCII byte). Each piece's bytes end after a line end.
class OutputStage {
public:
    virtual ~OutputStage() = default;
    // Appends what `bytes` become to `to`; called from several threads at once. False when it
    // failed, which fails the run.
    virtual bool convert(std::string_view bytes, std::string& to) const = 0;
    // The run starts again from its first byte, none of the pieces converted so far written.
    virtual void restart() const {}
};

} // namespace tesselin
