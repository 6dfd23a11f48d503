// GB to HZ: GB runs become pairs inside "~{" ... "~}", ASCII passes with "~" doubled, every
// line end stays a line end, and lines are wrapped at the writer's width. Each token's action
// makes a writer of HZ output and runs the rule's action of gb_to_hz_actions.h through it.

#include "engine/rules/gb_to_hz.h"

#include "engine/rules/gb_to_hz_actions.h"

namespace tesselin::gb_to_hz {

namespace {

using TokenWriter = HzWriter<Span::Token>;

// write(writer, from, to) on the token's bytes.
template <typename Write> void writeText(RunContext& run, std::string_view text, const Write& write)
{
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    const auto* to = from + text.size();
    TokenWriter writer(run.state, run.out, to);
    write(writer, from, to);
    writer.finish();
}

} // namespace

void gbRun(RunContext& run, std::string_view token)
{
    writeText(run, token, [](TokenWriter& w, auto from, auto to) { writeGbRun(w, from, to); });
}

void asciiWord(RunContext& run, std::string_view token)
{
    writeText(run, token, [](TokenWriter& w, auto from, auto to) { writeWord(w, from, to); });
}

void asciiWordRest(RunContext& run, std::string_view rest)
{
    writeText(run, rest, [](TokenWriter& w, auto from, auto to) { writeWordRest(w, from, to); });
}

void singleByte(RunContext& run, std::string_view token)
{
    writeText(run, token, [](TokenWriter& w, auto from, auto to) { writeSingleByte(w, from, to); });
}

void lineFeed(RunContext& run)
{
    writeText(run, {}, [](TokenWriter& w, auto, auto) { writeLineFeed(w); });
}

void endOfInput(RunContext& run)
{
    writeText(run, {}, [](TokenWriter& w, auto, auto) { writeEndOfInput(w); });
}

} // namespace tesselin::gb_to_hz
