#pragma once
// The engine's entries with the knobs only tests turn (engine/run_tuning.h); the public ones in
// engine/conversion.h are these with RunTuning{}.

#include "engine/conversion.h"
#include "engine/run_tuning.h"

namespace tesselin {

RunReport runConversion(const RunSettings& settings, const RunFiles& files, Command command,
                        const RunOptions& options, const RunTuning& tuning);
RunReport convertStream(const RunSettings& settings, ByteSource& source, ByteSink& output,
                        Command command, const RunOptions& options, const RunTuning& tuning);
// The sequential engine from any source of bytes, read in whatever pieces it delivers.
MemoryRun convertSource(const RunSettings& settings, ByteSource& source, Command command,
                        LineEnd lineEnd = LineEnd::CrLf, const RunTuning& tuning = {});

} // namespace tesselin
