// The fast paths of GB -> HZ and HZ -> GB (engine/scanner/fast_paths.h). Whole windows of input
// go to the window walks of the processor's instruction set (gb_line_windows.h,
// hz_text_windows.h), which prove and write the commonest lines and stretches; what they leave
// (GB lines they cannot prove, the bytes where no window reaches) is taken token by token here,
// each token handed to its rule's action: rules 10-13 of gb_to_hz_actions.h through one writer of
// HZ output, rules 14-20 of detect_hz.h. What the token walks leave, the automaton takes.
#include <cstddef>

#include "engine/rules/detect_hz.h"
#include "engine/rules/gb_to_hz_actions.h"
#include "engine/scanner/classifier.h"
#include "engine/scanner/fast_path_bytes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/scanner/text_run.h"

namespace tesselin::fast_paths {

namespace {

using gb_to_hz::HzWriter;
using LineWriter = HzWriter<Span::Walk>;

// The output the window walk of GB lines is given at once.
constexpr std::size_t kLinesRoom = std::size_t{64} << 10;
static_assert(kLinesRoom <= OutputBuffer::kMaxReserve &&
              kLinesRoom >= 2 * static_cast<std::size_t>(kWindowRoom));

// What every line ends in: the state of a line start after a line break (rule 13) at the
// indentation of 0, with a stretch closed if one was opened.
void atLineStartAfterLines(WriterState& s, bool wroteGb)
{
    s.column = s.indent;
    s.atSpace = 1;
    s.wordPending = 0;
    if (wroteGb) s.hzShift = 1;
}

// Whole lines from p on, in windows started before `bound`, written into reservations of the
// output: the first byte they leave, at a line start. The lines they take count in lineFeeds.
const unsigned char* gbLinesByWindows(RunContext& run, const unsigned char* p,
                                      const unsigned char* bound, long& lineFeeds)
{
    if (p >= bound) return p;
    const auto windows = activeWindowWalks().gbLines;
    long lines = 0;
    bool wroteGb = false;
    for (;;) {
        char* const start = run.out.reserve(kLinesRoom);
        const GbLinesTaken t = windows(GbLinesJob{p, bound, start, start + kLinesRoom,
                                                  run.state.width, run.out.crlfLineEnds()});
        run.out.commit(static_cast<std::size_t>(t.to - start));
        p = t.end;
        lines += t.lines;
        wroteGb = wroteGb || t.wroteGb;
        if (!t.roomFull) break;
    }
    if (lines > 0) atLineStartAfterLines(run.state, wroteGb);
    lineFeeds += lines;
    return p;
}

// What the token at the walk's place was: taken, the line's LF (taken), or one the walk leaves.
enum class GbToken : unsigned char { Taken, LineFeed, Left };

// The first byte from p on that is no space, or limit.
const unsigned char* endOfSpaces(const unsigned char* p, const unsigned char* limit)
{
    while (p != limit && *p == ' ')
        ++p;
    return p;
}

// The printable stretch [from, to), of one or more tokens: one word when it is three bytes or
// more (PRINT{3,}) or letters and digits (ALNUM+); otherwise of two bytes, each a token of its
// own, a word of a letter or digit (rule 11) or any other byte (rule 12).
void writePrintable(LineWriter& w, const unsigned char* from, const unsigned char* to)
{
    if (to - from >= 3 || shortStretchIsOneWord(from, to)) {
        gb_to_hz::writeWord<Text::Printable>(w, from, to);
        return;
    }
    for (const unsigned char* p = from; p != to; ++p) {
        if (isIn(ByteClass::Alnum, *p)) {
            gb_to_hz::writeWord<Text::Printable>(w, p, p + 1);
        } else {
            gb_to_hz::writeSingleByte(w, p, p + 1);
        }
    }
}

// Whether a run of GB characters that ends at `end` could go on after the bytes before limit:
// nothing is read after it, or only a byte that may begin a character.
bool mayGoOn(const unsigned char* end, const unsigned char* limit)
{
    return end == limit || (limit - end == 1 && isIn(ByteClass::GbLead, *end));
}

// The token (or, for a printable stretch, the tokens) of GB_INPUT at p, recognised as the
// automaton's longest match and written by its rule's action. A token is left where it could go
// on after the bytes before limit, and where a high byte begins no GB character.
GbToken gbToken(LineWriter& w, const unsigned char*& p, const unsigned char* limit)
{
    const unsigned char c = *p;
    if (c == '\n') { // rule 13
        gb_to_hz::writeLineFeed(w);
        ++p;
        return GbToken::LineFeed;
    }
    const unsigned char* end = p + 1;
    if (c >= byte_ranges::kBit7) { // rule 10: GB_CHAR+
        end = endOfPairRun<PairKind::Gb>(p, limit);
        if (end == p || mayGoOn(end, limit)) return GbToken::Left;
        gb_to_hz::writeGbRun(w, p, end);
    } else if (c == ' ') { // rule 12, a run of spaces at once
        end = endOfSpaces(p, limit);
        if (end == limit) return GbToken::Left;
        gb_to_hz::writeSingleByte(w, p, end);
    } else if (isIn(ByteClass::Printable, c)) { // rules 11 and 12
        end = firstNotIn(ByteClass::Printable, p, limit);
        if (end == limit) return GbToken::Left;
        writePrintable(w, p, end);
    } else { // rule 12: a control byte, DEL or NUL, alone
        gb_to_hz::writeSingleByte(w, p, end);
    }
    p = end;
    return GbToken::Taken;
}

// The tokens of the line at p through one writer, up to and with its LF: true when its LF was
// taken, false where the walk left a token.
bool gbLineByTokens(RunContext& run, const unsigned char*& p, const unsigned char* limit)
{
    LineWriter w(run.state, run.out, limit);
    GbToken token = GbToken::Taken;
    while (token == GbToken::Taken && p != limit) {
        w.checkRoom();
        token = gbToken(w, p, limit);
    }
    w.finish();
    return token == GbToken::LineFeed;
}

// Where the token walk of HZ text is: the input, the LF bytes passed, the mode.
struct HzPlace {
    const unsigned char* p;
    long lineFeeds;
    bool gbMode;
};

// In GB mode: rule 18, HZ pairs, then rule 20, "~}", which ends GB mode. False where the walk
// leaves the byte after the pairs: the limit may cut a pair or "~}", or it begins neither (a GB
// character or an error, for the automaton).
bool hzPairsByTokens(RunContext& run, HzPlace& at, const unsigned char* limit)
{
    const unsigned char* const end = endOfPairRun<PairKind::Hz>(at.p, limit);
    if (end != at.p) detect_hz::hzPairs(run, view(at.p, end));
    at.p = end;
    if (limit - end < 2 || end[0] != '~' || end[1] != '}') return false;
    at.p += 2;
    at.gbMode = false;
    return true;
}

// In ASCII mode, the token at the walk's place: an escape (rules 14-16), or rule 17's text up to
// the next "~", LF or NUL, of which an LF or NUL may be the first byte. False where the walk
// leaves a "~" whose next byte is not read yet.
bool hzAsciiToken(RunContext& run, HzPlace& at, const unsigned char* limit)
{
    const unsigned char* const p = at.p;
    if (*p == '~') {
        if (limit - p < 2) return false;
        if (p[1] == '{') { // 14
            at.gbMode = true;
            at.p += 2;
        } else if (p[1] == '~') { // 15
            detect_hz::escapedTilde(run);
            at.p += 2;
        } else if (p[1] == '\n') { // 16: a continuation, nothing written
            ++at.lineFeeds;
            at.p += 2;
        } else { // 17 on the "~" alone
            detect_hz::asciiBytes(run, view(p, p + 1));
            ++at.p;
        }
        return true;
    }
    const unsigned char* const end = endOfHzText(p + 1, limit);
    if (*p == '\n') ++at.lineFeeds;
    detect_hz::asciiBytes(run, view(p, end));
    at.p = end;
    return true;
}

// The tokens of HZ text from at.p up to limit, while the walk takes them.
void hzTextByTokens(RunContext& run, HzPlace& at, const unsigned char* limit)
{
    while (at.p != limit) {
        const bool taken =
            at.gbMode ? hzPairsByTokens(run, at, limit) : hzAsciiToken(run, at, limit);
        if (!taken) return;
    }
}

} // namespace

Taken gbToHzLines(RunContext& run, const unsigned char* from, const unsigned char* limit)
{
    const WriterState& s = run.state;
    Taken taken{from, 0, false, StartCondition::GB_INPUT};
    // The window walk starts at a line start with the writer at the indentation of 0, no word
    // pending and no stretch open, and measures a byte a column.
    if (s.column != 0 || s.indent != 0 || s.wordPending != 0 || s.hzShift == -1 || s.width < 0)
        return taken;
    // Lines go to the windows, and each line they leave (and the lines near the limit, where no
    // window reaches) token by token through the writer; then to the windows again.
    const unsigned char* const windowsBound =
        limit - from > kWindowReach ? limit - kWindowReach : from;
    const unsigned char* p = from;
    for (;;) {
        p = gbLinesByWindows(run, p, windowsBound, taken.lineFeeds);
        if (p == limit || !gbLineByTokens(run, p, limit)) break;
        ++taken.lineFeeds;
    }
    taken.end = p;
    taken.endsLine = p != from && p[-1] == '\n';
    return taken;
}

Taken hzText(RunContext& run, const unsigned char* from, const unsigned char* limit,
             StartCondition condition)
{
    OutputBuffer& out = run.out;
    HzPlace at{from, 0, condition == StartCondition::HZ_GB};
    // Whole windows up to where a window's reach ends, then the rest token by token (which
    // leaves at once a byte at which the windows stopped in GB mode).
    if (limit - from > kWindowReach) {
        const auto windows = activeWindowWalks().hzText;
        const unsigned char* const bound = limit - kWindowReach;
        HzTextEnd why = HzTextEnd::Room;
        while (why == HzTextEnd::Room) {
            char* const start = out.reserve(OutputBuffer::kMaxReserve);
            const HzTextTaken t =
                windows(HzTextJob{at.p, bound, start, start + OutputBuffer::kMaxReserve, at.gbMode,
                                  out.crlfLineEnds()});
            out.commit(static_cast<std::size_t>(t.to - start));
            at = HzPlace{t.end, at.lineFeeds + t.lineFeeds, t.gbMode};
            why = t.why;
        }
    }
    hzTextByTokens(run, at, limit);
    const unsigned char* const p = at.p;
    return Taken{p, at.lineFeeds, p != from && p[-1] == '\n',
                 at.gbMode ? StartCondition::HZ_GB : StartCondition::HZ_ASCII};
}

} // namespace tesselin::fast_paths
