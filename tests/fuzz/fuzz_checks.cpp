/*
 * Cuts a fuzz input into run settings and text, and checks what the converter makes of that text.
 * One group of functions runs the text again another way (in small reads, without fast paths, in
 * pieces, through files) and compares the results and streams with an earlier run. The other group
 * works out the expected bytes from small byte-class tests, without calling the converter, so that
 * an error in the engine is not repeated here. Checks end in require, which aborts the process.
 * Settings have to be taken first, since the reruns use the read sizes chosen there.
 */
#include "fuzz_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

#include "engine/conversion.h"
#include "engine/io/watched_sink.h"
#include "engine/parallel/parallel_run.h"
#include "engine/run_tuning.h"

namespace tesselin::fuzz {

namespace {

// Every run of the fuzz targets fills its output buffers' unwritten room with 0xFF, so that a
// fast path that moves over a byte it did not write differs from the automaton.
const bool poisoned = [] {
    // The initializer is run for this call, during static initialization, so the setting is in
    // place before the first input is converted.
    poisonOutputRoom(true);
    return true;
}();

// A lead alone proves nothing: callers also test the byte after it with isTrail, having first
// checked that there is one.
bool isLead(unsigned char c)
{
    return c >= 0xA1 && c <= 0xF7;
}
// A trail byte counts with bit 7 clear or set. Both ranges start above the space, so filters that
// drop spaces, line ends and NUL byte by byte cannot cut a character in half.
bool isTrail(unsigned char c)
{
    return (c >= 0x21 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE);
}
// This is the range of isLead with bit 7 clear. It stops below "~" (0x7E), so "~}" can never be
// read as a pair; "~" can still be the second byte of one.
bool isPairFirst(unsigned char c)
{
    return c >= 0x21 && c <= 0x77;
}
bool isPairSecond(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// The cast keeps bytes from 0x80 up positive where char is signed; the range tests above rely on
// that. The index is not checked, so callers keep i below the size.
unsigned char at(std::string_view s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

} // namespace

FuzzSettings takeSettings(std::string_view data)
{
    FuzzSettings f;
    // With fewer than three bytes there is nothing to take settings from, so all of the input is
    // text and the defaults stay.
    if (data.size() < 3) {
        f.text = data;
        return f;
    }
    const auto b0 = at(data, 0);
    const auto b1 = at(data, 1);
    const auto b2 = at(data, 2);
    // Small widths, where lines wrap often and 0 and 1 leave no room, are the common case;
    // with the top bit set the width covers the whole range the dialog accepts.
    f.settings.userWidth = (b0 & 0x80) != 0 ? (((b0 & 0x7F) << 8) | b1) % 25601 : b1;
    // From here the third byte is used bit by bit: bit 0 the paragraph model, bit 1 the encoding,
    // bit 2 the LF run, and bits 3 to 7 the value v. Moving a bit changes what saved inputs test.
    f.settings.paragraphModel = (b2 & 1) != 0 ? ParagraphModel::Fixed : ParagraphModel::Variable;
    f.settings.outputEncoding = ((b2 >> 1) & 1) != 0 ? OutputEncoding::Gb : OutputEncoding::Hz;
    f.lfOnly = ((b2 >> 2) & 1) != 0;
    // The other five bits: reads that cut every token (1 to 7 bytes), the buffer's own 64 KiB,
    // or random sizes up to a bound that grows with the value.
    constexpr std::size_t kFixed[] = {1, 2, 3, 5, 7, std::size_t{64} << 10};
    const unsigned v = b2 >> 3;
    // v runs from 0 to 31. Values 0 to 5 index kFixed; from 6 on the bound is (v - 5) * 7, so 7
    // for v = 6 and 182 for v = 31.
    f.reads = v < 6 ? test::ReadSizes{kFixed[v]} : test::ReadSizes{(v - 5) * 7, v};
    // Every other value also cuts long tokens into pieces of 1 to 5 bytes at those reads (or
    // holds them), and half of those read held bytes again by offset instead of copying them.
    if ((v & 1) != 0) f.tokenPiece = 1 + (v >> 1) % 5;
    // For example v = 7 has both low bits set: reads up to 14 bytes, token pieces of 1 + 3 % 5 = 4
    // bytes, and held bytes read by offset.
    if ((v & 3) == 3) f.sourceReads = test::Reads::AlsoByOffset;
    f.text = data.substr(3);
    return f;
}

void require(bool ok, const char* what, std::string_view output)
{
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\noutput (%zu bytes):", what, output.size());
    // The report shows at most 512 bytes, while the size printed before them is that of the whole
    // stream.
    for (std::size_t i = 0; i < output.size() && i < 512; ++i)
        std::fprintf(stderr, " %02X", at(output, i));
    std::fprintf(stderr, "\n");
    std::abort();
}

namespace {

// Two runs of the same input must agree in every stream; `how` says what the second run did
// otherwise.
void requireSameRun(const MemoryRun& run, const MemoryRun& expected, const std::string& how)
{
    // The joined message is a temporary that lives until the call returns, which is long enough
    // because require prints it before aborting. The result is compared first, so a run that ended
    // differently is reported as that and not as a difference in bytes.
    require(run.result == expected.result, (how + ": another result").c_str(), run.output);
    require(run.output == expected.output, (how + ": another output").c_str(), run.output);
    require(run.rejected == expected.rejected, (how + ": other rejected bytes").c_str(),
            run.rejected);
    require(run.diagnostics == expected.diagnostics, (how + ": other diagnostics").c_str(),
            run.diagnostics);
}

} // namespace

void requireSameInReads(const FuzzSettings& f, const RunSettings& settings, Command command,
                        const MemoryRun& whole)
{
    // The settings come from the parameter and not from f.settings, because the Format target
    // checks both output encodings with one fuzz input. f supplies just the text and the way it is
    // read.
    requireSameRun(test::convertInReads(settings, f.text, command, f.reads,
                                        {.tokenPiece = f.tokenPiece}, f.sourceReads),
                   whole, "reads of other sizes");
}

void requireSameWithoutFastPaths(const FuzzSettings& f, const RunSettings& settings,
                                 Command command, const MemoryRun& fast)
{
    // Token pieces and source reads keep their defaults here, so against a whole run this one
    // differs in the fast paths and the read sizes.
    requireSameRun(test::convertInReads(settings, f.text, command, f.reads, {.fastPaths = false}),
                   fast, "without the fast paths");
}

bool everyLfAfterCr(std::string_view output)
{
    for (std::size_t i = 0; i < output.size(); ++i) {
        // A CR without an LF passes, and so does empty output; an LF as the first byte fails.
        if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) return false;
    }
    return true;
}

std::string withCrLf(std::string_view lf)
{
    std::string s;
    s.reserve(lf.size() + lf.size() / 8);
    for (const char c : lf) {
        // A CR is added even where one already stands, so "\r\n" would become "\r\r\n". The
        // argument must therefore have LF line ends.
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
}

bool parseHz(std::string_view out, std::string& decoded, const char*& problem)
{
    // On failure decoded keeps what was read up to the problem, so callers should use it after a
    // true result.
    decoded.clear();
    bool inStretch = false;
    std::size_t i = 0;
    while (i < out.size()) {
        const unsigned char c = at(out, i);
        if (!inStretch) {
            if (c != '~') {
                decoded += static_cast<char>(c);
                ++i;
                continue;
            }
            if (i + 1 < out.size() && out[i + 1] == '~') {
                decoded += '~';
            } else if (i + 1 < out.size() && out[i + 1] == '{') {
                inStretch = true;
            } else {
                problem = "a \"~\" in ASCII text that is neither \"~~\" nor \"~{\"";
                return false;
            }
            i += 2;
            continue;
        }
        // Tested ahead of the pairs so that a line end gets its own message; it would otherwise
        // fall through to the general one at the bottom of the loop.
        if (c == '\r' || c == '\n') {
            problem = "a \"~{\" stretch open at a line end";
            return false;
        }
        if (c == '~' && i + 1 < out.size() && out[i + 1] == '}') {
            inStretch = false;
            i += 2;
            continue;
        }
        // Setting bit 7 on both bytes gives the GB form: in "~{VP~}" the pair 0x56 0x50 becomes
        // 0xD6 0xD0.
        if (i + 1 < out.size() && isPairFirst(c) && isPairSecond(at(out, i + 1))) {
            decoded += static_cast<char>(c | 0x80);
            decoded += static_cast<char>(at(out, i + 1) | 0x80);
            i += 2;
            continue;
        }
        problem = "a byte inside a \"~{\" stretch that begins no HZ pair and no \"~}\"";
        return false;
    }
    if (inStretch) {
        problem = "a \"~{\" stretch open at the end of the output";
        return false;
    }
    return true;
}

std::string withHighTrailBytes(std::string_view gb)
{
    std::string s(gb);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        // Any byte from 0x80 up is taken as a lead, and its trail is then skipped. Without the
        // skip, 0xD6 0x50 0x41 would go wrong: 0x50 becomes 0xD0, would pass for a lead itself,
        // and would turn the letter 0x41 into 0xC1.
        if (at(s, i) >= 0x80) {
            s[i + 1] = static_cast<char>(at(s, i + 1) | 0x80);
            ++i;
        }
    }
    return s;
}

Detected detectEncoding(std::string_view input)
{
    if (const auto eof = input.find('\x1A'); eof != std::string_view::npos)
        input = input.substr(0, eof);
    const std::size_t n = input.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The scan moves one byte at a time and the first hit decides, so a GB character ahead of
        // a complete stretch wins and the other way round. After a stretch that fails, the scan
        // goes on at the next byte, so GB characters within it still count.
        if (i + 1 < n && isLead(at(input, i)) && isTrail(at(input, i + 1))) return Detected::Gb;
        if (input.substr(i, 2) != "~{") continue;
        std::size_t j = i + 2;
        std::size_t pairs = 0;
        while (j + 1 < n && isPairFirst(at(input, j)) && isPairSecond(at(input, j + 1))) {
            j += 2;
            ++pairs;
        }
        // An empty stretch "~{~}" decides nothing, as it holds no pair. j is at most n here, so
        // substr cannot throw; at the end it gives a shorter view that does not match.
        if (pairs > 0 && input.substr(j, 2) == "~}") return Detected::Hz;
    }
    return Detected::Neither;
}

namespace {

// The input as the scanner sees it: each CR LF as LF, nothing from the first 0x1A on.
std::string asRead(std::string_view input)
{
    // The cut comes before the line ends are joined, so a CR just before the 0x1A stays even if an
    // LF follows the 0x1A.
    if (const auto eof = input.find('\x1A'); eof != std::string_view::npos)
        input = input.substr(0, eof);
    std::string text;
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A CR is dropped when an LF comes directly after it; a lone CR stays. "\r\r\n" is thus
        // read as "\r\n".
        if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
        text += input[i];
    }
    return text;
}

} // namespace

Decoded decodeHz(std::string_view input)
{
    const std::string in = asRead(input);
    Decoded d;
    long line = 1;
    bool gbMode = false;
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const unsigned char c = at(in, i);
        const bool hasNext = i + 1 < n;
        const unsigned char next = hasNext ? at(in, i + 1) : 0;
        if (!gbMode) {
            if (c == '~' && hasNext && next == '{') {
                gbMode = true;
                i += 2;
            } else if (c == '~' && hasNext && next == '~') {
                d.output += '~';
                i += 2;
            } else if (c == '~' && hasNext && next == '\n') {
                // "~" before a line end joins two lines: neither byte is written, but the line
                // still counts for later messages.
                ++line;
                i += 2;
            } else {
                // A "~" that begins no escape also lands here and is written as it is.
                if (c == '\n') ++line;
                if (c != 0) d.output += static_cast<char>(c);
                ++i;
            }
            continue;
        }
        if (c == '~' && hasNext && next == '}') {
            gbMode = false;
            i += 2;
        } else if (hasNext && isPairFirst(c) && isPairSecond(next)) {
            d.output += static_cast<char>(c | 0x80);
            d.output += static_cast<char>(next | 0x80);
            i += 2;
        } else if (hasNext && isLead(c) && isTrail(next)) {
            // A character already in GB form inside a stretch is copied unchanged, so a trail byte
            // with bit 7 clear stays clear, unlike in the pair branch above.
            d.output += static_cast<char>(c);
            d.output += static_cast<char>(next);
            i += 2;
        } else {
            if (c == '\n') ++line;
            d.diagnostics += "Error in HZ file at line " + std::to_string(line) + ", near ";
            if (c != 0) d.diagnostics += static_cast<char>(c);
            d.diagnostics += '\n';
            ++i;
        }
    }
    return d;
}

std::string withoutSpacesAndLineEnds(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        // CR is kept, so decoded output has to come from a run with LF line ends to compare equal.
        if (c != ' ' && c != '\n' && c != '\0') s += c;
    }
    return s;
}

std::string gbContent(std::string_view input)
{
    std::string s = asRead(input);
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        // The trail byte is raised because parseHz sets bit 7 on both bytes of a pair; the skip
        // keeps it from being taken as the next lead.
        if (isLead(at(s, i)) && isTrail(at(s, i + 1))) {
            s[i + 1] = static_cast<char>(at(s, i + 1) | 0x80);
            ++i;
        }
    }
    return withoutSpacesAndLineEnds(s);
}

namespace {

bool isPrintable(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
bool isAlnum(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isFormatSpace(unsigned char c)
{
    // LF is left out, so the spaces that a stop mark takes along end at the line end.
    return c == '\t' || c == '\f' || c == '\r' || c == ' ';
}
bool isStopPunct(unsigned char c)
{
    return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}
bool isOtherPunct(unsigned char c)
{
    // Together with isStopPunct and isAlnum this leaves three printable bytes in no class: "@",
    // the backslash and "~". They survive inside a run of three or more and are rejected in a
    // shorter one.
    return (c >= 0x22 && c <= 0x2B) || c == 0x2D || c == 0x2F || (c >= 0x3C && c <= 0x3E) ||
           c == 0x5B || (c >= 0x5D && c <= 0x60) || (c >= 0x7B && c <= 0x7D);
}

// Length of the number rule's match at s[i] (digits, a period, digits; or a period and digits).
std::size_t numberLength(std::string_view s, std::size_t i)
{
    std::size_t j = i;
    while (j < s.size() && isDigit(at(s, j)))
        ++j;
    // Digits may end in a bare period, so "12." matches 3 bytes. Without leading digits a period
    // needs a digit after it: ".5" gives 2, "." gives 0.
    if (j > i) {
        if (j < s.size() && s[j] == '.') {
            ++j;
            while (j < s.size() && isDigit(at(s, j)))
                ++j;
        }
        return j - i;
    }
    if (s[i] != '.') return 0;
    while (j + 1 < s.size() && isDigit(at(s, j + 1)))
        ++j;
    return j - i == 0 ? 0 : j - i + 1;
}

} // namespace

FormatContent formatContent(std::string_view input)
{
    const std::string s = asRead(input);
    FormatContent f;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = at(s, i);
        if (isPrintable(c)) {
            std::size_t run = 0;
            while (i + run < s.size() && isPrintable(at(s, i + run)))
                ++run;
            if (run >= 3) { // a word of three or more printable bytes, whatever they are
                f.kept.append(s, i, run);
                i += run;
                continue;
            }
            // A shorter run splits: the longest of punctuation, number and word, the lower
            // rule on equal length.
            std::size_t punct = 0;
            // The spaces after a stop mark add to its length in the comparison below, though none
            // of them reaches kept.
            if (isStopPunct(c)) {
                punct = 1;
                while (i + punct < s.size() && isFormatSpace(at(s, i + punct)))
                    ++punct;
            } else if (isOtherPunct(c)) {
                punct = 1;
            }
            const std::size_t number = numberLength(s, i);
            std::size_t word = 0;
            while (i + word < s.size() && isAlnum(at(s, i + word)))
                ++word;
            // Example: ".5" has punctuation length 1 and number length 2, so it is kept as a
            // number, while a lone "." becomes full-width. "1a" has number 1 and word 2 and is
            // kept whole.
            if (punct > 0 && punct >= number && punct >= word) {
                // The full-width form is 0xA3 and the byte with bit 7 set, so "," (0x2C) becomes
                // 0xA3 0xAC. "$" is the exception with a code of its own.
                f.kept += c == '$' ? std::string("\xA1\xE7")
                                   : std::string{'\xA3', static_cast<char>(c | 0x80)};
                i += punct;
            } else if (number > 0 || word > 0) {
                const std::size_t n = std::max(number, word);
                f.kept.append(s, i, n);
                i += n;
            } else {
                f.rejected += static_cast<char>(c);
                ++i;
            }
            continue;
        }
        if (isFormatSpace(c) || c == '\n') {
            ++i;
            continue;
        }
        if (i + 1 < s.size() && isLead(c) && isTrail(at(s, i + 1))) {
            while (i + 1 < s.size() && isLead(at(s, i)) && isTrail(at(s, i + 1))) {
                // Trail bytes are copied as they stand, since this text is compared with GB output
                // and not with decoded HZ.
                f.kept.append(s, i, 2);
                i += 2;
            }
            continue;
        }
        // What is left is control bytes, NUL among them, and high bytes that form no GB character.
        // One byte is taken at a time, so the next can begin a character.
        f.rejected += static_cast<char>(c);
        ++i;
    }
    return f;
}

std::string withoutLayout(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        if (!isFormatSpace(static_cast<unsigned char>(c)) && c != '\n') s += c;
    }
    return s;
}

void requireSameInPieces(const RunSettings& settings, std::string_view text, Command command,
                         unsigned pieceChoice)
{
    const MemoryRun whole = convertBytes(settings, text, command);
    PieceSettings pieces;
    pieces.jobs = 2;
    // For pieceChoice 7 the pieces are 1 + 7 % 5 = 3 bytes, and as 7 is odd the longest stretch is
    // 16 * 3 = 48.
    pieces.pieceBytes = 1 + pieceChoice % 5;
    if (pieceChoice % 2 == 1) pieces.longestStretch = 16 * pieces.pieceBytes;
    MemorySource source(text);
    StringSink output;
    StringSink rejected;
    StringSink diagnostics;
    // The pieces' bytes end their last line as the run driver ends them.
    OutputWatch watch;
    WatchedSink watched(output, watch);
    bool scanned = runInPieces(settings, source, ScanSinks{watched, &rejected, &diagnostics},
                               LineEnd::CrLf, command, pieces);
    // A run in pieces that failed is not given a line end; it is reported through its result
    // below.
    if (scanned && command == Command::Format)
        scanned = endLastLine(watched, watch, LineEnd::CrLf);
    MemoryRun run;
    run.result = scanned ? kRunDone : kRunFailed;
    run.output = std::move(output.bytes);
    run.rejected = std::move(rejected.bytes);
    run.diagnostics = std::move(diagnostics.bytes);
    requireSameRun(run, whole, "in pieces of " + std::to_string(pieces.pieceBytes) + " bytes");
}

void requireSameThroughFiles(const RunSettings& settings, std::string_view text, Command command,
                             const MemoryRun& whole, unsigned choice)
{
    if (choice % 8 != 0) return;
    // One directory for the process, emptied after every run and removed at its exit.
    static std::string directory;
    if (directory.empty()) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/fuzz-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr, "no directory for the file runs", "");
        // mkdtemp writes the real name over the X characters in pattern, so the copy has to follow
        // the call.
        directory = pattern;
        // The handler is registered after the static string was constructed, so at exit it runs
        // before that string is destroyed and can still read the path.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
    }
    const std::string input = directory + "/in";
    const std::string output = directory + "/out";
    const std::string rejected = directory + "/rejected";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the run opens it.
    std::ofstream(input, std::ios::binary).write(text.data(), static_cast<long>(text.size()));
    StringSink diagnostics;
    RunOptions options;
    options.diagnostics = &diagnostics;
    RunFiles files;
    files.input.path = input.c_str();
    files.output.path = output.c_str();
    files.rejected.path = rejected.c_str();
    const RunReport report = runConversion(settings, files, command, options);
    const auto bytesOf = [](const std::string& file) {
        // A file that does not exist reads as empty, so a run that made no rejected-bytes file
        // matches an in-memory run that rejected nothing.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string written = bytesOf(output);
    require(report.result == kRunDone, "the run on files failed", written);
    require(written == whole.output, "the run on files wrote another output", written);
    require(bytesOf(rejected) == whole.rejected, "the run on files rejected other bytes",
            bytesOf(rejected));
    require(diagnostics.bytes == whole.diagnostics, "the run on files reported otherwise",
            diagnostics.bytes);
    // A run that found neither encoding makes no output (and no rejected-bytes file put in place
    // with it); no run leaves any other file.
    require(!report.neitherEncoding || !std::filesystem::exists(output),
            "the run on files that found neither encoding made an output", written);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().string();
        require(name == input || name == output || name == rejected,
                "the run on files left another file behind", written);
    }
    // Stale files would be read as the results of a later run that writes none. Removing a file
    // that was never made is no error.
    for (const std::string& file : {input, output, rejected})
        std::filesystem::remove(file);
}

bool isSubsequence(std::string_view part, std::string_view bytes)
{
    std::size_t j = 0;
    // Taking the earliest match for each byte is enough to decide this: for "ac" in "abc" j goes
    // 1, 1, 2. The bound on j keeps part[j] in range, and an empty part is always found.
    for (std::size_t i = 0; i < bytes.size() && j < part.size(); ++i)
        j += bytes[i] == part[j];
    return j == part.size();
}

} // namespace tesselin::fuzz
