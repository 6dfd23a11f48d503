#pragma once
// Everything one run owns: its settings, the writer's state, the output, the scanner and the
// streams for rejected bytes and diagnostics. Two runs never share anything.

#include <string_view>

#include "engine/byte_sink.h"
#include "engine/output_buffer.h"
#include "engine/run_settings.h"
#include "engine/writer.h"

namespace tesselin {

class Scanner;

struct RunContext {
    RunContext(const RunSettings& runSettings, OutputBuffer& output, Scanner& runScanner,
               ByteSink* rejectedBytes, ByteSink* diagnosticLines)
        : settings(runSettings), out(output), writer(state, output), scanner(runScanner),
          rejected(rejectedBytes), diagnostics(diagnosticLines)
    {
    }
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    void reject(std::string_view bytes) const
    {
        if (rejected != nullptr) rejected->write(bytes.data(), bytes.size());
    }
    void diagnose(std::string_view line) const
    {
        if (diagnostics != nullptr) diagnostics->write(line.data(), line.size());
    }

    const RunSettings settings;
    WriterState state;
    OutputBuffer& out;
    Writer writer;
    Scanner& scanner;
    ByteSink* rejected;
    ByteSink* diagnostics;
};

} // namespace tesselin
