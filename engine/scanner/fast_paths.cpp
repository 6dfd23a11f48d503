#include "engine/scanner/fast_paths.h"

#include <cstdint>
#include <string_view>

#include "engine/rules/detect_hz.h"
#include "engine/rules/format.h"
#include "engine/scanner/byte_classes.h"
#include "engine/scanner/pair_run.h"
#include "engine/word_bytes.h"

namespace tesselin::fast_paths {

namespace {

using byte_classes::ByteClass;
using byte_classes::firstIn;
using byte_classes::firstNotIn;
using byte_classes::isIn;

std::string_view view(const unsigned char* from, const unsigned char* to)
{
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

// A printable stretch of one or two bytes is one token only when it is letters and digits
// (ALNUM+); otherwise the rules cut it apart, or take it as punctuation or a number.
bool shortStretchIsOneWord(const unsigned char* from, const unsigned char* to)
{
    return isIn(ByteClass::Alnum, from[0]) && (to - from == 1 || isIn(ByteClass::Alnum, from[1]));
}

constexpr std::uint64_t kHighBits = 0x8080808080808080U;

// The widest line gbToHzLines takes: its HZ form, at most three bytes a byte, is written into one
// reservation of the output.
constexpr std::int32_t kWidestLine = 4096;

// One line [from, end) in HZ form into `to`, or nullptr when a byte of it is not one the line
// fast path takes. `limit` bounds the reads of the searches; the line's LF stops every one.
// `separators` counts the spaces put between the two tokens of a cut stretch.
char* hzFormOfLine(char* to, const unsigned char* from, const unsigned char* end,
                   const unsigned char* limit, bool& wroteGb, std::int32_t& separators)
{
    const unsigned char* p = from;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            // Rule 10: GB_CHAR+, written by putGb as "~{", the pairs with bit 7 cleared; the
            // next token (an ASCII word, a blank or the LF) closes the stretch first.
            const unsigned char* r = endOfPairRun<PairKind::Gb>(p, limit); // no pair holds the LF
            if (r == p) return nullptr; // a byte that is no GB character: a token of its own
            const auto n = static_cast<std::size_t>(r - p);
            to[0] = '~';
            to[1] = '{';
            word_bytes::copyChanging(to + 2, reinterpret_cast<const char*>(p), n,
                                     [](std::uint64_t w) { return w & ~kHighBits; });
            to[n + 2] = '~';
            to[n + 3] = '}';
            to += n + 4;
            p = r;
            wroteGb = true;
            continue;
        }
        if (isIn(ByteClass::PlainText, c)) {
            // Rules 11 and 12: a printable stretch without "~" (which would be doubled), written
            // unchanged when it is one token: three or more bytes, one byte, or two letters and
            // digits. Other stretches of two bytes are two tokens (a word of one letter or digit
            // and a byte of rule 12, or two such bytes), which putWord separates by a space.
            const unsigned char* r = firstNotIn(ByteClass::PlainText, p, limit);
            if (*r == '~') return nullptr;
            if (r - p == 2 && !shortStretchIsOneWord(p, r)) {
                to[0] = static_cast<char>(p[0]);
                to[1] = ' ';
                to[2] = static_cast<char>(p[1]);
                to += 3;
                ++separators;
            } else {
                word_bytes::copy(to, reinterpret_cast<const char*>(p),
                                 static_cast<std::size_t>(r - p));
                to += r - p;
            }
            p = r;
            continue;
        }
        if (isIn(ByteClass::Blank, c)) {
            // Rule 12: each blank (a run of spaces at once) written unchanged; a blank neither
            // asks for nor leaves a separating space.
            const unsigned char* r = firstNotIn(ByteClass::Blank, p, limit);
            word_bytes::copy(to, reinterpret_cast<const char*>(p), static_cast<std::size_t>(r - p));
            to += r - p;
            p = r;
            continue;
        }
        return nullptr; // "~", NUL, control bytes, DEL: tokens the line path does not prove
    }
    return to;
}

} // namespace

Taken gbToHzLines(RunContext& run, const unsigned char* from, const unsigned char* limit)
{
    WriterState& s = run.state;
    Taken taken{from, 0, false, StartCondition::GB_INPUT};
    // At a line start the writer is at the indentation with no word pending and no stretch open;
    // the line is written without a wrap when its columns (a byte each: two per GB character)
    // fit between the indentation and the width.
    if (s.column != 0 || s.indent != 0 || s.wordPending != 0 || s.hzShift == -1) return taken;
    const std::int32_t room = s.width - s.column;
    if (room < 0 || room > kWidestLine) return taken;
    const unsigned char* p = from;
    bool wroteGb = false;
    for (;;) {
        const unsigned char* lf = firstIn(ByteClass::LineFeed, p, limit);
        if (lf == limit || lf - p > room) break;
        const auto length = static_cast<std::size_t>(lf - p);
        char* to = run.out.reserve(3 * length + 4);
        std::int32_t separators = 0;
        const char* end = hzFormOfLine(to, p, lf, limit, wroteGb, separators);
        // The separating spaces take columns too: with them the line must still fit.
        if (end == nullptr || lf - p + separators > room) break;
        run.out.commit(static_cast<std::size_t>(end - to));
        run.out.putLineEnd(); // rule 13: lineBreak, the stretch already closed
        p = lf + 1;
        ++taken.lineFeeds;
    }
    if (p == from) return taken;
    // What the last line's lineBreak leaves; a stretch opened and closed leaves hzShift 1.
    s.column = s.indent;
    s.atSpace = 1;
    s.wordPending = 0;
    if (wroteGb) s.hzShift = 1;
    taken.end = p;
    taken.endsLine = true;
    return taken;
}

Taken hzText(RunContext& run, const unsigned char* from, const unsigned char* limit,
             StartCondition condition)
{
    OutputBuffer& out = run.out;
    const unsigned char* p = from;
    bool gbMode = condition == StartCondition::HZ_GB;
    long lineFeeds = 0;
    for (;;) {
        if (!gbMode) {
            // Rule 17: bytes up to the next "~", LF or NUL, written unchanged.
            const unsigned char* r = firstIn(ByteClass::HzTextStop, p, limit);
            out.putRaw(view(p, r));
            p = r;
            if (p == limit) break;
            if (*p == '\n') { // rule 17 on LF: the line end
                out.putLineEnd();
                ++lineFeeds;
                ++p;
                continue;
            }
            if (*p == 0) { // rule 17 on NUL: nothing
                ++p;
                continue;
            }
            if (limit - p < 2) break; // the byte after "~" decides, and it is not read yet
            const unsigned char next = p[1];
            if (next == '{') { // rule 14
                gbMode = true;
                p += 2;
                continue;
            }
            if (next == '\n') { // rule 16: a continuation, nothing written
                ++lineFeeds;
                p += 2;
                continue;
            }
            // Rule 15 writes one "~" for "~~"; rule 17 writes a "~" before any other byte, which
            // is then matched on its own.
            out.put('~');
            p += next == '~' ? 2 : 1;
            continue;
        }
        // Rule 18: HZ pairs, bit 7 set; rule 20: "~}" where a pair would begin.
        const unsigned char* r = endOfPairRun<PairKind::Hz>(p, limit);
        if (r != p) writeGbText(out, view(p, r), kHz, kGb);
        p = r;
        if (limit - p >= 2 && p[0] == '~' && p[1] == '}') {
            gbMode = false;
            p += 2;
            continue;
        }
        break; // a GB character, an error, or bytes not read yet: the automaton decides
    }
    return Taken{p, lineFeeds, p != from && p[-1] == '\n',
                 gbMode ? StartCondition::HZ_GB : StartCondition::HZ_ASCII};
}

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
