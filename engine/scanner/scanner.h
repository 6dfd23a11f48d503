#pragma once
// The token scanner: one re2c automaton over all start conditions, longest match first and the
// lower rule number on equal length, with two entry states for FORMAT (at line start or not).
// The scanner matches and counts; the rule sets in engine/rules act on each token.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/scanner/input_buffer.h"
#include "engine/scanner/start_condition.h"

namespace tesselin {

struct RunContext;

class Scanner {
public:
    // Tokens longer than tokenPiece bytes whose output is decided before their end are handed
    // to their rules in pieces of about that size.
    Scanner(TextInput& input, std::size_t tokenPiece) : buffer_(input), tokenPiece_(tokenPiece) {}
    // The whole input already in memory, scanned where it is.
    Scanner(TextInMemory text, std::size_t tokenPiece) : buffer_(text), tokenPiece_(tokenPiece) {}

    // Matches tokens and runs their rules until the input is exhausted, then runs the end-of-input
    // rule of the current start condition. False when a read or an allocation failed.
    bool scan(RunContext& run);

    void beginCondition(StartCondition condition) { condition_ = condition; }
    StartCondition condition() const { return condition_; }
    // For a scan that starts at a line start inside the input (a piece of a parallel run):
    // lineNumber as if lineNumber - 1 line ends came before.
    void startAtLine(long lineNumber)
    {
        lineNumber_ = lineNumber;
        atLineStart_ = true;
    }
    // Reads the input again from its first byte, at line start, with lineNumber 1.
    void restartInput();

    // 1 plus the LF bytes of all tokens so far, the current token's included.
    long lineNumber() const { return lineNumber_; }
    // The input bytes the fast paths took (counted for the benchmark's share of each).
    long long fastPathBytes() const { return fastPathBytes_; }

private:
    // The automaton's entry state for the current condition and line start.
    int entryState() const;
    // Which bytes of a token may be LF: none, only the first, or any.
    enum class LineFeeds { None, FirstByte, Any };
    // Counts the token's LF bytes and notes whether it ended a line.
    void endToken(LineFeeds lineFeeds);
    // Runs that a rule takes beyond the automaton's one character or byte, where every following
    // byte of the kind would be matched as part of the same token (GB_CHAR+, HZ_PAIR+) or as a
    // token of the same rule with the same action (HZ text, spaces).
    enum class RunKind : unsigned char {
        None,
        GbCharacters,      // complete GB characters
        WideCharacters,    // complete GB18030 characters (GbCharacters::Gb18030)
        HzPairs,           // complete HZ pairs
        HzText,            // every byte up to the next "~", LF or NUL
        Spaces,            // spaces
        PrintBytes,        // the rest of a word: 0x21-0x7E
        Whitespace,        // whitespace a token takes along: TAB, FF, CR, space
        BlankLines,        // more (WS* LF)+, up to the last LF
        LeadingWhitespace, // whitespace at line start: rule 4's or rule 5's as what follows says
        HzStretch,         // "~{" and HZ pairs under DETECT, a complete stretch if "~}" follows
        FullWidthNumber,   // full-width digits: rule 7's if the GB characters end there, else 8's
    };
    using RunAction = void (*)(RunContext&, std::string_view);
    struct PendingRun {
        RunKind kind = RunKind::None;
        LineFeeds lineFeeds = LineFeeds::None;
        RunAction action = nullptr;
    };
    // Takes the run after the token's first character (or byte), ends the token and runs the
    // action on it. A run that reaches the end of the buffered bytes is not over: it goes on
    // after the next read, through continueRun.
    void takeRun(RunContext& run, RunKind kind, LineFeeds lineFeeds, RunAction action);
    // The bytes after a read that continue a run the last token stopped at the buffer's end are
    // the rest of that token: they are taken as such and never matched by the automaton on
    // their own, which could pick another rule for them (under FORMAT, a full-width number
    // after GB text). So a token is what it would be had the input come in one read.
    // True when it took a run and ran its action.
    bool continueRun(RunContext& run);
    // The automaton's refill. When the token being matched has reached tokenPiece bytes and its
    // rule and the output of its bytes so far are already certain, the refill fails instead:
    // the automaton takes the bytes it has as the token's first piece, and the rest of the token
    // follows as a run (splitLongToken says which). So memory stays bounded by the piece, not
    // by the token, for long words, whitespace, blank lines and GB text; full-width numbers and
    // leading whitespace, whose rule only their end decides, go on without their bytes held in
    // memory (takeLongNumber, takeLeadingWhitespace).
    int fillOrSplit(const RunContext& run);
    bool splitLongToken(const RunContext& run);
    // (WS* LF)+ from the cursor, up to the last LF of the whitespace and LF bytes there, as a
    // token for action; false when no LF comes before another byte. The rest of a run that
    // reaches the buffer's end follows as blank lines.
    bool takeBlankLines(RunContext& run, RunAction action);
    // Rule 5's action on a token cut at a piece's size (splitLongToken): the whitespace goes on
    // to its end, its bytes held outside memory (engine/io/held_bytes.h) only where the rule writes
    // them, then the next byte decides: an LF makes it the start of blank lines (rule 4),
    // anything else rule 5's token.
    void takeLeadingWhitespace(RunContext& run);
    // Rule 7's action on a token cut at a piece's size (splitLongToken): the GB characters go on
    // to their end, their bytes held outside memory, and then they are one full-width number
    // (rule 7) if all of them are one, else GB text (rule 8) up to the first byte that is no GB
    // character, of which the bytes after those held follow as a run.
    void takeLongNumber(RunContext& run);
    // The rest of rule 8's GB text as a run: GB2312's characters or (wide_) GB18030's.
    PendingRun gbTextRun() const;
    // Ends the scan as a failed read does (the bytes of a token could not be held or read back).
    void failHolding();
    // Rule 24's action after a stretch cut at a piece's size (splitLongToken): the detection
    // goes on over the stretch and any that begin inside it, without keeping their bytes, until
    // one is complete (rule 23 decides for HZ) or none is left, where matching resumes.
    void takeLongStretch(RunContext& run);
    // Runs the fast path of the current condition (engine/scanner/fast_paths.h) from the cursor;
    // true when it took bytes. The automaton matches the next token from where it stopped.
    bool takeFastPath(RunContext& run);
    // The bytes Format's fast path may take: the buffered ones, for GB18030 text those before
    // firstGbLeadBeforeDigit (engine/scanner/wide_run.h), found once per fill.
    const unsigned char* formatLimit();
    // The bytes a run of the kind needs after its end so far to tell whether it goes on: a
    // whole character for GB characters and HZ pairs, one byte for the others.
    static std::ptrdiff_t bytesToDecide(RunKind kind);
    // The end of a run of the kind from `from` on, within the buffered bytes.
    const unsigned char* endOfRun(RunKind kind, const unsigned char* from) const;

    InputBuffer buffer_;
    StartCondition condition_ = StartCondition::FORMAT;
    long lineNumber_ = 1;
    bool atLineStart_ = true;
    bool wide_ = false; // FORMAT's GB characters are GB18030's (GbCharacters::Gb18030)
    struct WideCheck {
        std::uint64_t fills = ~std::uint64_t{0};
        const unsigned char* clearUntil = nullptr;
    } wideCheck_; // formatLimit's last search
    long long fastPathBytes_ = 0;
    PendingRun pending_; // a run stopped at the buffer's end, to go on after the next read
    std::size_t tokenPiece_;
};

} // namespace tesselin
