#pragma once
// The sink layer at the end of a run: what the engine wrote to the output is watched on its way
// to the front end's sinks, so that the run driver can end a Format output's last line and can
// tell a GB<->HZ run that wrote nothing.

#include <cstddef>

#include "engine/io/byte_sink.h"
#include "engine/run_settings.h"

namespace tesselin {

// How many bytes went out and the last of them, over every sink that shares it. A parallel run
// may write its pieces through the front end's output stage straight to the raw output and the
// rest through the front end's output: both are watched, in the order they are written. A stage
// changes the character set only where bytes below 0x40 stay themselves, so an LF there is
// still the last byte an LF.
struct OutputWatch {
    unsigned long long written = 0;
    char last = '\0';
};

// Passes every byte on unchanged and notes it in the watch. It lends the writer memory exactly
// when the sink behind it does.
class WatchedSink final : public LendingSink {
public:
    WatchedSink(ByteSink& to, OutputWatch& watch) : to_(to), lender_(to.lending()), watch_(watch) {}

    bool write(const char* data, std::size_t n) override;
    bool writePieces(const iovec* pieces, int count) override;
    LendingSink* lending() override { return lender_ != nullptr ? this : nullptr; }
    Room room() override;
    void filled(std::size_t n) override;

private:
    void saw(const char* data, std::size_t n);

    ByteSink& to_;
    LendingSink* lender_;
    OutputWatch& watch_;
    Room lent_{nullptr, 0};
};

// A Format output's last line ends: when something was written and its last byte is not an LF,
// one line end (CR LF or LF, as the run stores them) is written to `sink`. False when that
// write failed. An empty output stays empty.
bool endLastLine(ByteSink& sink, const OutputWatch& watch, LineEnd lineEnd);

} // namespace tesselin
