#pragma once
// What every run must give whatever its input, checked by the fuzz targets: the line ends of
// the output, well-formed HZ, and the encoding that the detection must have chosen.

#include <string>
#include <string_view>

#include "engine/conversion.h"
#include "engine/run_settings.h"
#include "tests/engine/read_sizes.h"

namespace tesselin::fuzz {

// The settings of a run, the line-end choice and the read sizes, taken from the first three
// bytes of a fuzz input (fewer bytes: the defaults).
struct FuzzSettings {
    RunSettings settings;
    bool lfOnly = false;                              // also run with LF line ends and compare
    test::ReadSizes reads{std::size_t{64} << 10};     // the sizes of a second run, compared
    std::size_t tokenPiece = kTokenPiece;             // long tokens in pieces in that run
    test::Reads sourceReads = test::Reads::InOrder;   // how that run's source may be read
    std::string text;                                 // the rest of the input: the bytes of the run
};
FuzzSettings takeSettings(std::string_view data);

// Ends the process with a report (libFuzzer then saves the input) unless ok.
void require(bool ok, const char* what, std::string_view output);

// Runs the input again in reads of the fuzz input's sizes and requires the result of the run
// in one read: every output, rejected byte and diagnostic the same.
void requireSameInReads(const FuzzSettings& f, const RunSettings& settings, Command command,
                        const MemoryRun& whole);

// Runs the input again with the fast paths off, in reads of the fuzz input's sizes: the
// automaton alone must give the same output, rejected bytes and diagnostics. The fast paths use
// this process's window classifier (TESSELIN_FORCE_CLASSIFIER picks one).
void requireSameWithoutFastPaths(const FuzzSettings& f, const RunSettings& settings,
                                 Command command, const MemoryRun& fast);

// True when every LF of the output directly follows a CR.
bool everyLfAfterCr(std::string_view output);

// The output with each LF stored as CR LF: what a run with LF line ends must equal.
std::string withCrLf(std::string_view lfOutput);

// Reads HZ output: "~~" and "~{" in ASCII text, HZ pairs and "~}" inside a stretch. Sets
// problem and returns false on a stretch left open at a line end or at the end, a "~" that
// begins no escape, or a byte inside a stretch that is not part of an HZ pair. decoded gets
// the text with every pair in GB form (bit 7 set on both bytes).
bool parseHz(std::string_view output, std::string& decoded, const char*& problem);

// The GB output of a Format run with bit 7 set on every trail byte: what the HZ output of the
// same run decodes to.
std::string withHighTrailBytes(std::string_view gbOutput);

// What the detection of a GB<->HZ run decides: the first GB character or the first complete
// HZ stretch, in the input as read (it ends at the first 0x1A).
enum class Detected { Gb, Hz, Neither };
Detected detectEncoding(std::string_view input);

// HZ input decoded to GB as the decoding rules say, independently of the scanner: the input as
// read (CR LF as LF, ended at the first 0x1A), the output with LF line ends, and the messages
// for the bytes that are errors in GB mode.
struct Decoded {
    std::string output;
    std::string diagnostics;
};
Decoded decodeHz(std::string_view input);

// The bytes of a GB input as GB to HZ must write them again (once its HZ output is decoded),
// apart from the spaces and line ends it adds: the input as read, every GB character's trail
// byte with bit 7 set (its HZ pair decodes so), and no space, LF or NUL (a NUL writes nothing).
std::string gbContent(std::string_view input);
// The same for decoded output: no space, LF or NUL.
std::string withoutSpacesAndLineEnds(std::string_view text);

// What Format keeps of an input, found by cutting it into the formatter's tokens independently
// of the scanner: every word and number whole, GB text as it is, each punctuation token as the
// full-width form of its first byte; whitespace and line ends (which only lay out the text) are
// left out. rejected gets the bytes that no rule takes, in order.
struct FormatContent {
    std::string kept;
    std::string rejected;
};
FormatContent formatContent(std::string_view input);
// The text without the bytes that Format writes only for layout: space, TAB, FF, CR, LF.
std::string withoutLayout(std::string_view text);

// Ends the process unless the run in pieces of a few bytes (nearly every cut used, the
// sequential rest tried when pieceChoice is odd) gives the sequential run's three streams.
void requireSameInPieces(const RunSettings& settings, std::string_view text, Command command,
                         unsigned pieceChoice);

// For one input in eight (by choice), ends the process unless the run on files (INPUT, OUTPUT
// and a rejected-bytes file, all named) writes the in-memory run's output and rejected bytes
// and leaves no other file behind.
void requireSameThroughFiles(const RunSettings& settings, std::string_view text, Command command,
                             const MemoryRun& whole, unsigned choice);

// True when the bytes of part appear in whole in order in bytes.
bool isSubsequence(std::string_view part, std::string_view bytes);

} // namespace tesselin::fuzz
