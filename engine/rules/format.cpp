// The automaton's actions of rules 1-9: each token goes to the actions of the run's output
// encoding and paragraph model (format_actions.h), through a writer made for it.

#include "engine/rules/format.h"

#include "engine/charsets/gb18030.h"
#include "engine/charsets/joining.h"
#include "engine/rules/format_actions.h"
#include "engine/scanner/wide_run.h"

namespace tesselin::format {

namespace {

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// act(actions) with the actions of the run's encoding and model, through a writer for the
// token; texts may be read up to `readable`.
template <typename Act> void act(RunContext& run, const unsigned char* readable, const Act& act)
{
    run.afterJoiner = false; // U+200D joins the character right after it only
    withPolicies(run.settings.outputEncoding, run.settings.paragraphModel,
                 [&]<typename Encoding, typename Model>(Encoding, Model) {
                     Writer<Encoding> writer(run.state, run.out, readable);
                     Actions<Encoding, Model> actions(writer, run.settings.userWidth);
                     act(actions);
                     writer.finish();
                 });
}

// The same for an action on one text.
template <typename Act> void actOn(RunContext& run, std::string_view text, const Act& act)
{
    const unsigned char* const from = bytes(text);
    const unsigned char* const to = from + text.size();
    format::act(run, to, [&](auto& actions) { act(actions, from, to); });
}

} // namespace

void beginRun(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.beginRun(); });
}

void punctuation(RunContext& run, std::string_view token)
{
    act(run, nullptr, [&](auto& a) { a.punctuation(static_cast<unsigned char>(token.front())); });
}

void word(RunContext& run, std::string_view token)
{
    actOn(run, token, [](auto& a, auto from, auto to) { a.word(from, to); });
}

void wordRest(RunContext& run, std::string_view rest)
{
    actOn(run, rest, [](auto& a, auto from, auto to) { a.wordRest(from, to); });
}

void blankLines(RunContext& run, std::string_view token)
{
    const std::int64_t n = countChar(token, '\n');
    act(run, nullptr, [n](auto& a) { a.blankLines(n); });
}

void blankLinesRest(RunContext& run, std::string_view rest)
{
    const std::int64_t n = countChar(rest, '\n');
    act(run, nullptr, [n](auto& a) { a.blankLinesRest(n); });
}

void leadingWhitespace(RunContext& run, std::string_view token)
{
    actOn(run, token, [](auto& a, auto from, auto to) { a.leadingWhitespace(from, to, to); });
}

bool leadingWhitespaceNeedsBytes(const RunContext& run)
{
    return run.settings.paragraphModel == ParagraphModel::Fixed;
}

bool leadingWhitespaceHeld(RunContext& run, std::uint64_t columns, HeldBytes& token)
{
    bool read = false;
    act(run, nullptr, [&](auto& a) { read = a.leadingWhitespaceHeld(columns, token); });
    return read;
}

void whitespace(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.whitespace(); });
}

void fullWidthNumber(RunContext& run, std::string_view token)
{
    actOn(run, token, [](auto& a, auto from, auto to) { a.fullWidthNumber(from, to); });
}

void gbText(RunContext& run, std::string_view token)
{
    actOn(run, token, [](auto& a, auto from, auto to) { a.gbText(from, to); });
}

namespace {

// How the GB18030 character [p, p + n) stands to the one before it. No character of two bytes
// combines (tested over the table), so only four-byte ones are looked up.
charsets::Joining joiningOf(const unsigned char* p, std::size_t n)
{
    if (n != 4) return charsets::Joining::Alone;
    return charsets::joiningOf(charsets::decodeGb18030(p, n).codePoint);
}

} // namespace

void wideText(RunContext& run, std::string_view token)
{
    const unsigned char* p = bytes(token);
    const unsigned char* const to = p + token.size();
    const bool hz = run.settings.outputEncoding == OutputEncoding::Hz;
    bool joined = run.afterJoiner; // the text before ended in U+200D
    act(run, to, [&](auto& a) {
        const unsigned char* twoBytes = p; // two-byte characters that stand alone, not yet written
        while (p < to) {
            const std::size_t n = wideCharacterLength(p, to - p); // the token holds whole ones
            const charsets::Joining joining = joiningOf(p, n);
            const bool alone = !joined && joining == charsets::Joining::Alone;
            if (n == 2 && alone && (!hz || charsets::isGb2312Pair(p[0], p[1]))) {
                p += 2;
                continue;
            }
            a.gbText(twoBytes, p);
            a.writer().checkRoom();
            if (hz && (n == 4 || !charsets::isGb2312Pair(p[0], p[1]))) {
                run.reject(std::string_view(reinterpret_cast<const char*>(p), n));
            } else if (!alone) {
                a.gbJoined(p, p + n);
            } else {
                a.gbFourBytes(p);
            }
            joined = joining == charsets::Joining::JoinsNext;
            p += n;
            twoBytes = p;
        }
        a.gbText(twoBytes, p);
    });
    run.afterJoiner = joined;
}

bool fullWidthNumberHeld(RunContext& run, HeldBytes& token)
{
    bool read = false;
    act(run, nullptr, [&](auto& a) { read = a.fullWidthNumberHeld(token); });
    return read;
}

bool gbTextHeld(RunContext& run, HeldBytes& token)
{
    bool read = false;
    act(run, nullptr, [&](auto& a) { read = a.gbTextHeld(token); });
    return read;
}

void lineEnd(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.lineEnd(); });
}

void endOfInput(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.endOfInput(); });
}

} // namespace tesselin::format
