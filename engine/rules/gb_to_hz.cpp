// GB to HZ: GB runs become pairs inside "~{" ... "~}", ASCII passes with "~" doubled, every
// line end stays a line end, and lines are wrapped at the writer's width. All through the writer
// of HZ output, one for each token.

#include "engine/rules/gb_to_hz.h"

#include "engine/writer/writer.h"

namespace tesselin::gb_to_hz {

namespace {

// write(writer, from, to) on the token's bytes.
template <typename Write> void writeText(RunContext& run, std::string_view text, const Write& write)
{
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    const auto* to = from + text.size();
    Writer<HzOutput> writer(run.state, run.out, to);
    write(writer, from, to);
    writer.finish();
}

} // namespace

void gbRun(RunContext& run, std::string_view token)
{
    writeText(run, token, [](auto& w, auto from, auto to) {
        w.template putGb<Break::BetweenCharacters>(from, to);
    });
}

void asciiWord(RunContext& run, std::string_view token)
{
    writeText(run, token, [](auto& w, auto from, auto to) { w.putWord(from, to); });
}

void asciiWordRest(RunContext& run, std::string_view rest)
{
    writeText(run, rest, [](auto& w, auto from, auto to) { w.putWordRest(from, to); });
}

void singleByte(RunContext& run, std::string_view token)
{
    writeText(run, token, [](auto& w, auto from, auto to) {
        if (to - from > 1) {
            w.putSpaces(to - from); // a run of spaces, as many tokens of this rule at once
        } else if (*from != '\0') {
            w.putWord(from, to); // a NUL token writes nothing
        }
    });
}

void lineFeed(RunContext& run)
{
    writeText(run, {}, [](auto& w, auto, auto) { w.lineBreak(); });
}

void endOfInput(RunContext& run)
{
    writeText(run, {}, [](auto& w, auto, auto) { w.shiftOut(); });
}

} // namespace tesselin::gb_to_hz
