#pragma once
// A run on all cores: the input is cut into pieces at places where the state of the whole run
// is known (engine/parallel/cut_points.h), the pieces are converted side by side, and their output,
// rejected bytes and diagnostics are written in order, so that every stream holds exactly the
// bytes of the sequential run.

#include <cstddef>

#include "engine/io/text_input.h"
#include "engine/output_stage.h"
#include "engine/parallel/piece_scan.h"
#include "engine/run_tuning.h"

namespace tesselin {

namespace pieces {
class StagedSource;
}

struct PieceSettings {
    int jobs = 0;               // threads: see resolveJobs
    std::size_t pieceBytes = 0; // input bytes read for one piece; 0 for kPieceBytes
    // A stretch of input this long without a cut ends the cutting: the rest is scanned
    // sequentially from the last cut, so that memory stays bounded. 0: 32 pieces.
    std::size_t longestStretch = 0;
    // The bytes the input holds, when known (a regular file), else -1: a small input then runs
    // sequentially without reading ahead to find out.
    long long inputBytes = -1;
    RunTuning tuning;
    // The output stage of the run's filter (RunFilter::outputStage) and the sink the staged
    // pieces go to; none: the pieces go to the output sink as they are.
    const OutputStage* outputStage = nullptr;
    ByteSink* stagedOutput = nullptr;
    // The source itself, when it is the run's input read through an input stage: its pieces
    // then convert on the run's threads while the pipeline runs.
    pieces::StagedSource* stagedInput = nullptr;
};

// Small enough that the pieces in flight of all threads, their input and their output, stay
// in the processor's caches for the writer, and fill the pipeline soon.
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;

// The output is written in blocks of this many bytes: each write but the last ends a multiple
// of it after the output's first byte, unless more than kMostRoomsWaiting of the pieces' rooms
// (256 KiB each) wait for a whole block, which are then written at once.
constexpr std::size_t kWriteBlockBytes = std::size_t{512} << 10;
constexpr std::size_t kMostRoomsWaiting = 16;

// The whole run, under FORMAT (Command::Format) or DETECT (Command::Convert), as scanFrom from the
// run's start writes it. An input under 2 MiB (under 4 pieces of a size the caller chose), and jobs
// 1, run sequentially without threads. False when a read, an allocation or a write failed; every
// thread has ended by then.
bool runInPieces(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
                 LineEnd lineEnd, Command command, const PieceSettings& pieces);

} // namespace tesselin
