#pragma once
// Everything one run owns: its settings, the writer's state, the output, the scanner and the
// streams for rejected bytes and diagnostics. Two runs never share anything.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/byte_sink.h"
#include "engine/io/output_buffer.h"
#include "engine/run_settings.h"
#include "engine/writer/writer.h"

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

// The most characters a long takes in decimal, its sign among them.
constexpr std::size_t kLongDigits = 20;

// Appends line in decimal, as printf's %ld writes it.
inline void appendLineNumber(std::string& to, long line)
{
    char digits[kLongDigits];
    const auto written = std::to_chars(digits, digits + sizeof digits, line);
    to.append(digits, written.ptr);
}

struct RunContext {
    RunContext(const RunSettings& runSettings, OutputBuffer& output, Scanner& runScanner,
               ByteSink* rejectedBytes, ByteSink* diagnosticLines,
               NumberedDiagnostics* numberedDiagnostics = nullptr)
        : settings(runSettings), out(output), scanner(runScanner),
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
            // On the stack: an input with an error in every byte makes as many diagnostics.
            char whole[128];
            if (before.size() + kLongDigits + after.size() > sizeof whole) {
                std::string longer(before);
                appendLineNumber(longer, line);
                longer.append(after);
                diagnostics->write(longer.data(), longer.size());
                return;
            }
            char* end = std::copy(before.begin(), before.end(), whole);
            end = std::to_chars(end, end + kLongDigits, line).ptr;
            end = std::copy(after.begin(), after.end(), end);
            diagnostics->write(whole, static_cast<std::size_t>(end - whole));
        }
    }

    const RunSettings settings;
    WriterState state;
    OutputBuffer& out;
    Scanner& scanner;
    ByteSink* rejected;
    ByteSink* diagnostics;
    NumberedDiagnostics* numbered; // when given, the diagnostics go there instead
    // false: every token goes through the automaton (RunTuning::fastPaths).
    bool fastPaths = true;
    // Format's GB18030 text (format::wideText): the last token was GB text that ended in U+200D,
    // so the character after it, if it is GB text, combines. Every other action clears it, and
    // the fast path leaves the next token to the automaton.
    bool afterJoiner = false;
};

} // namespace tesselin
