#pragma once
// One scan of the rule sets over a source, from the start of the run or from a cut inside it
// (engine/parallel/cut_points.h), where the state of the whole run is known: the sequential engine
// is the scan from the start, and a parallel run is one scan per piece.

#include <cstdint>

#include "engine/io/byte_sink.h"
#include "engine/io/text_input.h"
#include "engine/run_context.h"
#include "engine/run_settings.h"
#include "engine/run_tuning.h"
#include "engine/scanner/input_buffer.h"
#include "engine/scanner/start_condition.h"

namespace tesselin {

struct ScanStart {
    // FORMAT or DETECT at the start of the run; FORMAT, GB_INPUT, HZ_ASCII or HZ_GB at a cut.
    StartCondition condition = StartCondition::FORMAT;
    bool atRunStart = true; // false: at a cut, in the state the run has there
    long firstLine = 1;     // lineNumber at the first byte
    // FORMAT at a cut: the line ends of the blank-line token just before it.
    std::int32_t blankLines = 0;
};

// Where a scan's three streams go; a null rejected or diagnostics sink drops them. Diagnostics
// go to numberedDiagnostics instead when it is given, their line numbers kept apart.
struct ScanSinks {
    ByteSink& output;
    ByteSink* rejected;
    ByteSink* diagnostics;
    NumberedDiagnostics* numberedDiagnostics = nullptr;
};

// Scans source to its end from start; false when a read, an allocation or a write failed.
// endCondition, when given, gets the start condition at the end (HZ_GB: inside a stretch).
// tuning: the tests' knobs (engine/run_tuning.h).
bool scanFrom(const RunSettings& settings, ByteSource& source, const ScanSinks& sinks,
              LineEnd lineEnd, const RunTuning& tuning, const ScanStart& start,
              StartCondition* endCondition = nullptr);
// The same over text already in memory, scanned where it is (see TextInMemory).
bool scanFrom(const RunSettings& settings, TextInMemory text, const ScanSinks& sinks,
              LineEnd lineEnd, const RunTuning& tuning, const ScanStart& start,
              StartCondition* endCondition = nullptr);

} // namespace tesselin
