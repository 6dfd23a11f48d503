// The automaton's actions of rules 1-9: each token goes to the actions of the run's output
// encoding and paragraph model (format_actions.h), through a writer made for it.

#include "engine/rules/format.h"

#include "engine/rules/format_actions.h"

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
    // Picks one of four encoding and model pairs at run time; act is compiled for each. The writer
    // lasts for this one token, so whatever later tokens need has to be in run.state.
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
    // Qualified because the parameter act hides the function template of that name. The text's own
    // end is the read limit, so nothing past the token is touched.
    format::act(run, to, [&](auto& actions) { act(actions, from, to); });
}

} // namespace

void beginRun(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.beginRun(); });
}

void punctuation(RunContext& run, std::string_view token)
{
    // Reads the first byte without a check, so the token must not be empty.
    act(run, nullptr, [&](auto& a) { a.punctuation(static_cast<unsigned char>(token.front())); });
}

void word(RunContext& run, std::string_view token)
{
    actOn(run, token, [](auto& a, auto from, auto to) { a.word(from, to); });
}

void wordRest(RunContext& run, std::string_view rest)
{
    // Measured like the first piece: on a variable-model first line, pieces of 10 and 5 bytes add
    // 15 to firstLineLength, as the whole word would.
    actOn(run, rest, [](auto& a, auto from, auto to) { a.wordRest(from, to); });
}

void blankLines(RunContext& run, std::string_view token)
{
    // Only LF bytes count, so blanks between them are ignored: a token of LF, space, LF gives 2,
    // for which the action writes 3 line breaks.
    const std::int64_t n = countChar(token, '\n');
    act(run, nullptr, [n](auto& a) { a.blankLines(n); });
}

void blankLinesRest(RunContext& run, std::string_view rest)
{
    const std::int64_t n = countChar(rest, '\n');
    // No extra break here, since the first piece already made it: 5 line ends split as 3 and 2
    // give 4 breaks and then 2, the same 6 as in one piece.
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
    // The result leaves through a captured variable because act() returns nothing.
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

void wideText(RunContext& run, std::string_view token)
{
    const unsigned char* const from = bytes(token);
    const unsigned char* const to = from + token.size();
    // Must be copied before act(), which clears the flag for every token.
    const bool joined = run.afterJoiner; // the text before ended in U+200D
    bool endsJoining = false;
    act(run, to, [&](auto& a) {
        // The callback runs only under HZ output, once for each character GB2312 lacks, with that
        // character's two or four bytes.
        endsJoining = a.wideText(from, to, joined, [&](const unsigned char* p, std::size_t n) {
            run.reject(std::string_view(reinterpret_cast<const char*>(p), n));
        });
    });
    // Stored after act() has cleared the flag, so only wide text ending in a joiner leaves it set
    // for the next token.
    run.afterJoiner = endsJoining;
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
    // Each piece goes through the ordinary gbText action, so the line may break between pieces as
    // it may within one.
    act(run, nullptr, [&](auto& a) { read = a.gbTextHeld(token); });
    return read;
}

void lineEnd(RunContext& run)
{
    // Going through act() also drops a pending joiner, so a character opening the next line is not
    // taken as joined to this one.
    act(run, nullptr, [](auto& a) { a.lineEnd(); });
}

void endOfInput(RunContext& run)
{
    act(run, nullptr, [](auto& a) { a.endOfInput(); });
}

} // namespace tesselin::format
