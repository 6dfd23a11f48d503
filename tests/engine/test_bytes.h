#pragma once
// Byte strings for the engine tests: written as hexadecimal in tables, shown as hexadecimal when a
// comparison fails, and the LF of a table turned into the CR LF that output files store. And the
// rows of the tables of whole runs, with the one check they all get.

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/run_settings.h"
#include "engine/tuned_run.h"
#include "tests/engine/read_sizes.h"

namespace tesselin {

// "format" or "convert", the CLI's name of the command, for messages.
inline std::ostream& operator<<(std::ostream& os, Command command)
{
    return os << (command == Command::Format ? "format" : "convert");
}

} // namespace tesselin

namespace tesselin::test {

// "41 7E 0A" gives the three bytes 41 7E 0A; bytes are two hex digits separated by spaces.
inline std::string hex(std::string_view spaced)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        ADD_FAILURE() << "not a hex digit: " << c;
        return 0;
    };
    std::string bytes;
    std::size_t i = 0;
    while (i < spaced.size()) {
        if (spaced[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= spaced.size() || spaced[i + 1] == ' ') {
            ADD_FAILURE() << "odd hex digit in \"" << spaced << "\"";
            return bytes;
        }
        bytes += static_cast<char>(digit(spaced[i]) * 16 + digit(spaced[i + 1]));
        i += 2;
    }
    return bytes;
}

// The bytes as "41 7E 0A", so that a failed comparison shows where two outputs part.
inline std::string showHex(std::string_view bytes)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(3 * bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!shown.empty()) shown += ' ';
        shown += kDigits[b >> 4];
        shown += kDigits[b & 0xF];
    }
    return shown;
}

// Every LF stored as CR LF, as the output file holds the line ends of a table's LF bytes.
inline std::string crlf(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') stored += '\r';
        stored += c;
    }
    return stored;
}

// Equal bytes, or where the two part: the offset, the lengths and both sides around it in hex.
inline ::testing::AssertionResult sameBytes(std::string_view actual, std::string_view expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const std::size_t from = at > 24 ? at - 24 : 0;
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (lengths " << actual.size() << " and "
           << expected.size() << ")\n  actual:   " << showHex(actual.substr(from, 64))
           << "\n  expected: " << showHex(expected.substr(from, 64)) << "\n  (from offset " << from
           << ")";
}

// text n times over.
inline std::string repeated(std::string_view text, std::size_t n)
{
    std::string bytes;
    bytes.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        bytes += text;
    return bytes;
}

// n different GB characters, B0 A1 onwards (94 to a lead byte, wrapping after B0-F7).
inline std::string gbChars(std::size_t n)
{
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text += static_cast<char>(0xB0 + (i / 94) % 72);
        text += static_cast<char>(0xA1 + i % 94);
    }
    return text;
}

// The HZ form of GB text: bit 7 of every byte cleared.
inline std::string hzForm(std::string gb)
{
    for (char& c : gb)
        c = static_cast<char>(c & 0x7F);
    return gb;
}

// The name of a table's row, as the test's name (for any row type with a name).
// " fixed GB", " variable HZ": a Format run's settings besides the width, for messages.
inline std::string describeFormat(const RunSettings& settings)
{
    return std::string(settings.paragraphModel == ParagraphModel::Fixed ? " fixed" : " variable") +
           (settings.outputEncoding == OutputEncoding::Gb ? " GB" : " HZ");
}

// The same run as convertBytes with every token through the automaton, the fast paths off.
inline MemoryRun byAutomaton(const RunSettings& settings, std::string_view input, Command command,
                             LineEnd lineEnd = LineEnd::CrLf)
{
    MemorySource source(input);
    return convertSource(settings, source, command, lineEnd, {.fastPaths = false});
}

inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

// A job of the engine: a command with its settings, as the tables that run one input in every
// job list them.
struct Job {
    const char* name;
    Command command; // Command::Format or Command::Convert
    RunSettings settings;
};

// One whole run from memory: the command and its settings, the input, and all that the run
// writes.
struct RunCase {
    const char* name;
    Command command; // Command::Format or Command::Convert
    RunSettings settings;
    std::string input;
    std::string output; // LF line ends; stored as CR LF
    std::string rejected = "";
    std::string diagnostics = "";
};

inline std::ostream& operator<<(std::ostream& os, const RunCase& c)
{
    return os << c.name;
}

// A GB<->HZ run; the conversion reads no setting, and no byte is rejected.
inline RunCase convertCase(const char* name, std::string input, std::string output,
                           std::string diagnostics = "")
{
    return RunCase{.name = name,
                   .command = Command::Convert,
                   .settings = RunSettings{},
                   .input = std::move(input),
                   .output = std::move(output),
                   .diagnostics = std::move(diagnostics)};
}

// A Format run; Format writes no diagnostics.
inline RunCase formatCase(const char* name, RunSettings settings, std::string input,
                          std::string output, std::string rejected = "")
{
    return RunCase{.name = name,
                   .command = Command::Format,
                   .settings = settings,
                   .input = std::move(input),
                   .output = std::move(output),
                   .rejected = std::move(rejected)};
}

// The run is done and writes exactly the case's output, rejected bytes and diagnostics; and so
// it does at every read size, with long tokens in pieces too (pieces of one byte cut every one
// whose output is certain, and hold every one whose rule its end decides, its bytes read again
// from a source read by offset or copied aside from one read in order), as a token must come out
// the same however the reads cut it. Inputs
// past the buffer's first reads are cut by the large sizes only, which the tiny ones would take
// minutes over.
inline void expectRun(const RunCase& c)
{
    const MemoryRun run = convertBytes(c.settings, c.input, c.command);
    EXPECT_EQ(run.result, kRunDone);
    EXPECT_TRUE(sameBytes(run.output, crlf(c.output)));
    EXPECT_TRUE(sameBytes(run.rejected, c.rejected)) << "rejected bytes";
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    const bool large = c.input.size() > (std::size_t{256} << 10);
    for (const ReadSizes& sizes : large ? largeReadSizes() : everyReadSize()) {
        for (const std::size_t piece : {kTokenPiece, std::size_t{1}}) {
            for (const Reads reads : {Reads::InOrder, Reads::AlsoByOffset}) {
                const MemoryRun cut = convertInReads(c.settings, c.input, c.command, sizes,
                                                     {.tokenPiece = piece}, reads);
                const bool same = cut.result == run.result && cut.output == run.output &&
                                  cut.rejected == run.rejected &&
                                  cut.diagnostics == run.diagnostics;
                if (same) continue;
                ADD_FAILURE() << describe(sizes) << ", token pieces of " << piece
                              << (reads == Reads::InOrder ? ", read in order" : ", by offset")
                              << ": another result than in one read\n"
                              << sameBytes(cut.output, run.output).message();
                return;
            }
        }
    }
}

// `lines` lines of up to eleven of the words each (a space after some), one in six blank: text
// of many short lines whose shape a seed fixes, for runs cut into many pieces.
inline std::string linesOfWords(std::initializer_list<std::string_view> words, std::size_t lines,
                                unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        if (random() % 6 == 0) {
            text += "\n";
            continue;
        }
        for (unsigned t = random() % 12; t > 0; --t) {
            text += *(words.begin() + random() % words.size());
            if (random() % 3 == 0) text += " ";
        }
        text += "\n";
    }
    return text;
}

} // namespace tesselin::test
