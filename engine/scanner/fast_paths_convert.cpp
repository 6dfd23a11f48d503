// The fast paths of GB -> HZ and HZ -> GB (engine/scanner/fast_paths.h).
#include <cstdint>

#include "engine/rules/detect_hz.h"
#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/word_bytes.h"

namespace tesselin::fast_paths {

namespace {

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

} // namespace tesselin::fast_paths
