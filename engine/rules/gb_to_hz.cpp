// GB to HZ: GB runs become pairs inside "~{" ... "~}", ASCII passes with "~" doubled, every
// line end stays a line end, and lines are wrapped at the writer's width. All through the writer.

#include "engine/rules/gb_to_hz.h"

namespace tesselin::gb_to_hz {

void gbRun(RunContext& run, std::string_view token)
{
    run.writer.putGb(token, kGb, kHz, Break::BetweenCharacters);
}

void asciiWord(RunContext& run, std::string_view token)
{
    run.writer.putWord(token, kHz);
}

void asciiWordRest(RunContext& run, std::string_view rest)
{
    run.writer.putWordRest(rest, kHz);
}

void singleByte(RunContext& run, std::string_view token)
{
    // A run of spaces, as many tokens of this rule taken at once.
    if (token.size() > 1) {
        run.writer.putSpaces(static_cast<std::int64_t>(token.size()), kHz);
        return;
    }
    // A NUL token is an empty text: putWord writes nothing for it.
    run.writer.putWord(token.front() == '\0' ? std::string_view() : token, kHz);
}

void lineFeed(RunContext& run)
{
    run.writer.lineBreak(kHz);
}

void endOfInput(RunContext& run)
{
    run.writer.shiftOut();
}

} // namespace tesselin::gb_to_hz
