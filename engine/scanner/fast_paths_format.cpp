// The fast path of Format (engine/scanner/fast_paths.h).
#include <cstdint>

#include "engine/rules/format.h"
#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/word_bytes.h"

namespace tesselin::fast_paths {

namespace {

// A GB run from an A3 lead byte may be a full-width number (rule 7), which the run must then
// be whole: any character other than a full-width digit or period rules that out.
bool mayBeFullWidthNumber(const unsigned char* from, const unsigned char* to)
{
    for (const unsigned char* p = from; p < to; p += 2) {
        if (p[0] != 0xA3 || !((p[1] >= 0xB0 && p[1] <= 0xB9) || p[1] == 0xAE)) return false;
    }
    return true;
}

} // namespace

namespace {

// The writer's operations for Format's tokens where nothing wraps, as putWord, putSpace and
// putGb do them then, each with the measure its rule adds on a paragraph's first line in the
// variable model. A token that would wrap goes to its rule's action instead.
class NoWrapWriting {
public:
    explicit NoWrapWriting(RunContext& run)
        : run_(run), s_(run.state), hz_(run.settings.gbOutput == kHz),
          measuring_(run.settings.fixedMode == 0)
    {
    }

    // Rules 2 and 3: putWord of a printable word, false when it would wrap (or, in HZ, hold a
    // "~" to double): then nothing is done.
    bool word(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::int32_t>(to - from);
        if (s_.column + n > s_.width) return false;
        const std::string_view text = view(from, to);
        if (hz_ && word_bytes::holds(text.data(), text.size(), '~')) return false;
        // The separating space after a word: its first byte is printable, never whitespace.
        if (s_.wordPending != 0) space();
        s_.column += n;
        s_.atSpace = 0;
        s_.wordPending = 1;
        if (hz_) run_.writer.shiftOut();
        run_.out.putRaw(text);
        measure(n);
        return true;
    }

    // Rule 6: putSpace, which never wraps.
    void whitespace()
    {
        space();
        measure(1);
    }

    // Rule 8: putGb of breakable GB text that the line's room holds whole; false otherwise.
    bool gbText(const unsigned char* from, const unsigned char* to)
    {
        const auto n = static_cast<std::int32_t>(to - from);
        const std::int32_t room = (s_.width - s_.column) / 2 * 2;
        if (room < n) return false;
        s_.wordPending = 0;
        if (hz_) run_.writer.shiftIn();
        s_.column += n;
        if (hz_) {
            writeGbText(run_.out, view(from, to), kGb, kHz);
        } else {
            run_.out.putRaw(view(from, to)); // GB text to GB: the bytes as they are
        }
        measure(n);
        return true;
    }

private:
    void space()
    {
        if (s_.atSpace != 0 || s_.column + 1 > s_.width) return;
        if (hz_) run_.writer.shiftOut();
        run_.out.put(' ');
        s_.column += 1;
        s_.atSpace = 1;
        s_.wordPending = 0;
    }
    void measure(std::int32_t length)
    {
        if (measuring_ && s_.lineOfParagraph == 1) s_.firstLineLength += length;
    }

    RunContext& run_;
    WriterState& s_;
    const bool hz_;
    const bool measuring_;
};

} // namespace

Taken formatTokens(RunContext& run, const unsigned char* from, const unsigned char* limit,
                   bool atLineStart)
{
    NoWrapWriting writing(run);
    const unsigned char* p = from;
    long lineFeeds = 0;
    // Every token must end before `limit`: the byte that ends it has to be read, or the token
    // could go on after the next read.
    while (p < limit) {
        const unsigned char c = *p;
        if (isIn(ByteClass::Printable, c)) {
            // Rules 2 and 3 (one action): a printable stretch of three or more bytes is one word
            // whatever it holds, and no other rule matches as long; a shorter one only when it is
            // letters and digits.
            const unsigned char* r = firstNotIn(ByteClass::Printable, p, limit);
            if (r == limit || (r - p < 3 && !shortStretchIsOneWord(p, r))) break;
            if (!writing.word(p, r)) format::word(run, view(p, r));
            atLineStart = false;
            p = r;
            continue;
        }
        if (isIn(ByteClass::Whitespace, c)) {
            const unsigned char* r = firstNotIn(ByteClass::Whitespace, p, limit);
            if (r == limit) break;
            if (atLineStart) {
                if (*r == '\n') break; // rule 4: blank lines, left to the automaton
                format::leadingWhitespace(run, view(p, r)); // rule 5
            } else {
                writing.whitespace(); // rule 6
            }
            atLineStart = false;
            p = r;
            continue;
        }
        if (c == '\n') {
            if (atLineStart) break; // rule 4
            format::lineEnd(run);   // rule 9
            ++lineFeeds;
            atLineStart = true;
            ++p;
            continue;
        }
        if (isIn(ByteClass::GbLead, c)) {
            // Rule 8: GB_CHAR+, whole, once the bytes after it that could go on with it are
            // read (a lead byte needs the byte after it); a run that may be a full-width number
            // is rule 7's.
            const unsigned char* r = endOfPairRun<PairKind::Gb>(p, limit);
            if (r == p || r == limit || (limit - r < 2 && isIn(ByteClass::GbLead, *r))) break;
            if (c == 0xA3 && mayBeFullWidthNumber(p, r)) break;
            if (!writing.gbText(p, r)) format::gbText(run, view(p, r));
            atLineStart = false;
            p = r;
            continue;
        }
        break; // punctuation's own bytes, and bytes no rule takes
    }
    return Taken{p, lineFeeds, atLineStart, StartCondition::FORMAT};
}

} // namespace tesselin::fast_paths
