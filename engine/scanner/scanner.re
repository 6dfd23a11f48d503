// The rules of all start conditions, one line each: pattern, action, rule number. Lines in the
// rule block may pass the 100 columns of the C++ around them (see .clang-format), so that the
// rules read as a table. Generated into C++ by re2c at build time.

#include "engine/scanner/scanner.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/rules/detect_hz.h"
#include "engine/rules/format.h"
#include "engine/rules/gb_to_hz.h"
#include "engine/run_context.h"
#include "engine/scanner/byte_classes.h"
#include "engine/scanner/fast_paths.h"
#include "engine/scanner/pair_run.h"
#include "engine/scanner/text_run.h"
#include "engine/scanner/wide_run.h"

namespace tesselin {

namespace {
/*!conditions:re2c*/
} // namespace

static_assert(static_cast<int>(StartCondition::FORMAT) == yycFORMAT &&
              yycFORMAT_LINE_START == yycFORMAT + 1 &&
              yycFORMAT_WIDE_LINE_START == yycFORMAT_WIDE + 1 &&
              static_cast<int>(StartCondition::GB_INPUT) == yycGB_INPUT &&
              static_cast<int>(StartCondition::HZ_ASCII) == yycHZ_ASCII &&
              static_cast<int>(StartCondition::HZ_GB) == yycHZ_GB &&
              static_cast<int>(StartCondition::DETECT) == yycDETECT,
              "start conditions are numbered as the automaton's entry states");

int Scanner::entryState() const
{
    // No switch per token: the condition's number is its entry state, plus one at line start
    // under FORMAT, whose GB18030 characters have entry states of their own.
    if (condition_ != StartCondition::FORMAT) return static_cast<int>(condition_);
    return (wide_ ? yycFORMAT_WIDE : yycFORMAT) + static_cast<int>(atLineStart_);
}

void Scanner::restartInput()
{
    buffer_.restart();
    pending_ = PendingRun{};
    atLineStart_ = true;
    lineNumber_ = 1;
}

void Scanner::endToken(LineFeeds lineFeeds)
{
    switch (lineFeeds) {
    case LineFeeds::None: atLineStart_ = false; return;
    case LineFeeds::FirstByte: lineNumber_ += *buffer_.token == '\n' ? 1 : 0; break;
    case LineFeeds::Any:
        // Counted in one vectorised pass: a byte-wise loop would store the member at every byte.
        lineNumber_ += std::count(buffer_.token, buffer_.cursor, '\n');
        break;
    }
    atLineStart_ = buffer_.cursor[-1] == '\n';
}

const unsigned char* Scanner::endOfRun(RunKind kind, const unsigned char* from) const
{
    const unsigned char* const limit = buffer_.limit;
    switch (kind) {
    case RunKind::GbCharacters: return endOfPairRun<PairKind::Gb>(from, limit);
    case RunKind::WideCharacters: return endOfWideRun(from, limit);
    case RunKind::HzPairs: return endOfPairRun<PairKind::Hz>(from, limit);
    case RunKind::HzText: return endOfHzText(from, limit);
    case RunKind::Spaces: return std::find_if(from, limit, [](unsigned char c) { return c != ' '; });
    case RunKind::PrintBytes:
        return byte_classes::firstNotIn(byte_classes::ByteClass::Printable, from, limit);
    case RunKind::Whitespace:
        return byte_classes::firstNotIn(byte_classes::ByteClass::Whitespace, from, limit);
    case RunKind::BlankLines:
    case RunKind::LeadingWhitespace:
    case RunKind::HzStretch:
    case RunKind::FullWidthNumber:
    case RunKind::None: break;
    }
    return from;
}

std::ptrdiff_t Scanner::bytesToDecide(RunKind kind)
{
    if (kind == RunKind::WideCharacters) return 4;
    return kind == RunKind::GbCharacters || kind == RunKind::HzPairs ? 2 : 1;
}

void Scanner::takeRun(RunContext& run, RunKind kind, LineFeeds lineFeeds, RunAction action)
{
    InputBuffer& in = buffer_;
    in.cursor = const_cast<unsigned char*>(endOfRun(kind, in.cursor));
    // With fewer bytes left than a character of the run has, the bytes that decide where the
    // run ends are not read yet.
    if (in.limit - in.cursor < bytesToDecide(kind)) pending_ = PendingRun{kind, lineFeeds, action};
    endToken(lineFeeds);
    action(run, std::string_view(reinterpret_cast<const char*>(in.token),
                                 static_cast<std::size_t>(in.cursor - in.token)));
}

bool Scanner::continueRun(RunContext& run)
{
    const PendingRun pending = std::exchange(pending_, PendingRun{});
    if (pending.kind == RunKind::BlankLines) return takeBlankLines(run, format::blankLinesRest);
    InputBuffer& in = buffer_;
    while (in.limit - in.cursor < bytesToDecide(pending.kind)) {
        if (in.fill() != 0) return false; // the input ended: what is left is matched as usual
    }
    if (endOfRun(pending.kind, in.cursor) == in.cursor) return false; // the run ended at the read
    takeRun(run, pending.kind, pending.lineFeeds, pending.action);
    return true;
}

const unsigned char* Scanner::formatLimit()
{
    const InputBuffer& in = buffer_;
    if (!wide_) return in.limit;
    // The fast path's GB2312 searches would misread a four-byte character with a GB2312 lead
    // byte as one of two bytes: its bytes stop before the first GB2312 lead byte before a digit
    // (which also stops it before every U+200D: its joining is the automaton's action's).
    if (wideCheck_.fills != in.fills() || wideCheck_.clearUntil < in.cursor) {
        wideCheck_.clearUntil = firstGbLeadBeforeDigit(in.cursor, in.limit);
        wideCheck_.fills = in.fills();
    }
    return wideCheck_.clearUntil;
}

bool Scanner::takeFastPath(RunContext& run)
{
    InputBuffer& in = buffer_;
    // The fast paths take only what the buffered bytes prove, so they get the next piece
    // before they run short, as the automaton would once it reached the end of the bytes.
    constexpr std::ptrdiff_t kLookahead = 4096;
    if (in.limit - in.cursor < kLookahead) in.fill();
    fast_paths::Taken taken{in.cursor, 0, false, condition_};
    switch (condition_) {
    case StartCondition::FORMAT:
        if (run.afterJoiner) return false; // format::wideText decides what the joiner joins
        taken = fast_paths::formatTokens(run, in.cursor, formatLimit(), atLineStart_);
        break;
    case StartCondition::GB_INPUT:
        if (!atLineStart_) return false; // whole lines only
        taken = fast_paths::gbToHzLines(run, in.cursor, in.limit);
        break;
    case StartCondition::HZ_ASCII:
    case StartCondition::HZ_GB:
        taken = fast_paths::hzText(run, in.cursor, in.limit, condition_);
        break;
    case StartCondition::DETECT: return false;
    }
    if (taken.end == in.cursor) return false;
    fastPathBytes_ += taken.end - in.cursor;
    in.cursor = const_cast<unsigned char*>(taken.end);
    lineNumber_ += taken.lineFeeds;
    atLineStart_ = taken.endsLine;
    condition_ = taken.condition;
    return true;
}

bool Scanner::scan(RunContext& run)
{
    InputBuffer& in = buffer_;
    const bool fastPaths = run.fastPaths;
    wide_ = run.settings.characters == GbCharacters::Gb18030;
    const auto text = [&in] {
        return std::string_view(reinterpret_cast<const char*>(in.token),
                                static_cast<std::size_t>(in.cursor - in.token));
    };
    for (;;) {
        in.token = in.cursor;
        if (pending_.kind != RunKind::None && continueRun(run)) continue;
        if (fastPaths && takeFastPath(run)) in.token = in.cursor;
/*!re2c
    re2c:api:style = free-form;
    re2c:define:YYCTYPE = "unsigned char";
    re2c:define:YYCURSOR = "in.cursor";
    re2c:define:YYMARKER = "in.marker";
    re2c:define:YYLIMIT = "in.limit";
    re2c:define:YYGETCONDITION = "entryState()";
    re2c:define:YYSETCONDITION = "static_cast<void>(@@);";
    re2c:define:YYFILL = "fillOrSplit(run) == 0";
    re2c:eof = 0;

    !include "patterns.re";

    // FORMAT: the paragraph formatter; rules 4 and 5 only at line start. Its characters are
    // GB2312's (FORMAT) or GB18030's (FORMAT_WIDE, GbCharacters::Gb18030), which differ in rule 8.
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> STOP_PUNCT WS* | OTHER_PUNCT { endToken(LineFeeds::None); format::punctuation(run, text()); continue; } // 1
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> NUMBER                       { endToken(LineFeeds::None); format::word(run, text()); continue; }        // 2
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> WORD                         { endToken(LineFeeds::None); format::word(run, text()); continue; }        // 3
    <FORMAT_LINE_START, FORMAT_WIDE_LINE_START>                      (WS* LF)+                    { endToken(LineFeeds::Any); format::blankLines(run, text()); continue; }   // 4
    <FORMAT_LINE_START, FORMAT_WIDE_LINE_START>                      WS+                          { endToken(LineFeeds::None); if (pending_.kind == RunKind::LeadingWhitespace) takeLeadingWhitespace(run); else format::leadingWhitespace(run, text()); continue; } // 5
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> WS+                          { endToken(LineFeeds::None); format::whitespace(run); continue; }          // 6
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> FW_NUMBER                    { endToken(LineFeeds::None); if (pending_.kind == RunKind::FullWidthNumber) takeLongNumber(run); else format::fullWidthNumber(run, text()); continue; } // 7
    <FORMAT, FORMAT_LINE_START>                                      FW_LEAD GB_TRAIL GB_CHAR*     { endToken(LineFeeds::None); format::gbText(run, text()); continue; }      // 8, from a full-width form, as FW_NUMBER may
    <FORMAT, FORMAT_LINE_START>                                      (GB_LEAD \ FW_LEAD) GB_TRAIL { takeRun(run, RunKind::GbCharacters, LineFeeds::None, format::gbText); continue; } // 8, GB_CHAR+ at once where no FW_NUMBER can start
    <FORMAT_WIDE, FORMAT_WIDE_LINE_START>                            FW_LEAD WIDE_REST WIDE_CHAR*  { endToken(LineFeeds::None); format::wideText(run, text()); continue; }    // 8, from a full-width form, as FW_NUMBER may
    <FORMAT_WIDE, FORMAT_WIDE_LINE_START>                            (WIDE_LEAD \ FW_LEAD) WIDE_REST { takeRun(run, RunKind::WideCharacters, LineFeeds::None, format::wideText); continue; } // 8, WIDE_CHAR+ at once where no FW_NUMBER can start
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> LF                           { endToken(LineFeeds::FirstByte); format::lineEnd(run); continue; }             // 9
    <FORMAT, FORMAT_LINE_START, FORMAT_WIDE, FORMAT_WIDE_LINE_START> $                            { format::endOfInput(run); return !in.failed(); }

    // GB_INPUT: GB text written as HZ.
    <GB_INPUT> GB_CHAR     { takeRun(run, RunKind::GbCharacters, LineFeeds::None, gb_to_hz::gbRun); continue; } // 10, GB_CHAR+ at once
    <GB_INPUT> WORD        { endToken(LineFeeds::None); gb_to_hz::asciiWord(run, text()); continue; }  // 11
    <GB_INPUT> " "         { takeRun(run, RunKind::Spaces, LineFeeds::None, gb_to_hz::singleByte); continue; } // 12, spaces at once
    <GB_INPUT> [^\n]       { endToken(LineFeeds::None); gb_to_hz::singleByte(run, text()); continue; }  // 12
    <GB_INPUT> LF          { endToken(LineFeeds::FirstByte); gb_to_hz::lineFeed(run); continue; }           // 13
    <GB_INPUT> $           { gb_to_hz::endOfInput(run); return !in.failed(); }

    // HZ_ASCII: HZ input in ASCII mode.
    <HZ_ASCII> "~{"        { endToken(LineFeeds::None); detect_hz::openStretch(run); continue; }          // 14
    <HZ_ASCII> "~~"        { endToken(LineFeeds::None); detect_hz::escapedTilde(run); continue; }         // 15
    <HZ_ASCII> "~" LF      { endToken(LineFeeds::Any); continue; }                                        // 16
    <HZ_ASCII> ANY         { takeRun(run, RunKind::HzText, LineFeeds::FirstByte, detect_hz::asciiBytes); continue; } // 17, up to a "~" or line end at once
    <HZ_ASCII> $           { return !in.failed(); }

    // HZ_GB: HZ input inside a stretch.
    <HZ_GB> HZ_PAIR        { takeRun(run, RunKind::HzPairs, LineFeeds::None, detect_hz::hzPairs); continue; } // 18, HZ_PAIR+ at once
    <HZ_GB> GB_CHAR        { takeRun(run, RunKind::GbCharacters, LineFeeds::None, detect_hz::gbCharacters); continue; } // 19, GB_CHAR+ at once
    <HZ_GB> "~}"           { endToken(LineFeeds::None); detect_hz::closeStretch(run); continue; }         // 20
    <HZ_GB> ANY            { endToken(LineFeeds::FirstByte); detect_hz::badByte(run, in.token[0]); continue; }  // 21
    <HZ_GB> $              { return !in.failed(); }

    // DETECT: the first GB character or complete HZ stretch decides.
    <DETECT> GB_CHAR                   { endToken(LineFeeds::None); detect_hz::gbFound(run); continue; }        // 22, GB_CHAR+: its first character decides, the input is read again
    <DETECT> "~{" HZ_PAIR+ "~}"        { endToken(LineFeeds::None); detect_hz::hzStretchFound(run); continue; } // 23
    <DETECT> ANY                       { endToken(LineFeeds::FirstByte); if (pending_.kind == RunKind::HzStretch) takeLongStretch(run); continue; }            // 24
    // A failed read is no end of the input: the detection has nothing to report then.
    <DETECT> $                         { if (!in.failed()) detect_hz::noEncodingFound(run); return !in.failed(); }

    // 25, the default rule: a byte no rule of the condition takes goes to the rejected bytes.
    <*> *                  { endToken(LineFeeds::FirstByte); run.reject(text()); continue; }
*/
    }
}

} // namespace tesselin
