#pragma once
// Everything one run owns: its settings, the writer's state, the output, the scanner and the
// streams for rejected bytes and diagnostics. Two runs never share anything.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/byte_sink.h"
#include "engine/output_buffer.h"
#include "engine/run_settings.h"
#include "engine/writer.h"

namespace tesselin {

class Scanner;

// Diagnostics whose line numbers are kept apart from their text: a piece of a parallel run is
// converted before the number of its first line is known, and its diagnostics are numbered
// when the writer, in order, knows it.
struct NumberedDiagnostics {
    struct Number {
        std::size_t at; // in text, where the number goes
        long line;
    };
    std::string text;
    std::vector<Number> numbers;

    void clear()
    {
        text.clear();
        numbers.clear();
    }
    bool empty() const { return text.empty(); }
};

// Appends line in decimal, as printf's %ld writes it.
inline void appendLineNumber(std::string& to, long line)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, line);
    to.append(digits, written.ptr);
}

struct RunContext {
    RunContext(const RunSettings& runSettings, OutputBuffer& output, Scanner& runScanner,
               ByteSink* rejectedBytes, ByteSink* diagnosticLines,
               NumberedDiagnostics* numberedDiagnostics = nullptr)
        : settings(runSettings), out(output), writer(state, output), scanner(runScanner),
          rejected(rejectedBytes), diagnostics(diagnosticLines), numbered(numberedDiagnostics)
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
        if (numbered != nullptr) {
            numbered->text.append(line);
        } else if (diagnostics != nullptr) {
            diagnostics->write(line.data(), line.size());
        }
    }
    // A diagnostic of the form before, the line number, after.
    void diagnoseAtLine(std::string_view before, long line, std::string_view after) const
    {
        if (numbered != nullptr) {
            numbered->text.append(before);
            numbered->numbers.push_back({numbered->text.size(), line});
            numbered->text.append(after);
        } else if (diagnostics != nullptr) {
            std::string whole(before);
            appendLineNumber(whole, line);
            whole.append(after);
            diagnostics->write(whole.data(), whole.size());
        }
    }

    const RunSettings settings;
    WriterState state;
    OutputBuffer& out;
    Writer writer;
    Scanner& scanner;
    ByteSink* rejected;
    ByteSink* diagnostics;
    NumberedDiagnostics* numbered; // when given, the diagnostics go there instead
};

} // namespace tesselin
