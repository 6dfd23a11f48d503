// Detection: the first GB character or complete HZ stretch decides, and the input is read
// again from its first byte under GB_INPUT or HZ_ASCII. Decoding: HZ_ASCII copies ASCII mode,
// HZ_GB sets bit 7 of every pair; both write straight to the output, without the writer.

#include "engine/rules/detect_hz.h"

#include <string_view>

#include "engine/scanner/scanner.h"

namespace tesselin::detect_hz {

void gbFound(RunContext& run)
{
    run.scanner.beginCondition(StartCondition::GB_INPUT);
    run.scanner.restartInput();
}

void hzStretchFound(RunContext& run)
{
    run.scanner.beginCondition(StartCondition::HZ_ASCII);
    run.scanner.restartInput();
}

void noEncodingFound(RunContext& run)
{
    run.diagnose("No GB or HZ words are found in the file!\n");
}

void openStretch(RunContext& run)
{
    run.scanner.beginCondition(StartCondition::HZ_GB);
}

void escapedTilde(RunContext& run)
{
    run.out.put('~');
}

void asciiBytes(RunContext& run, std::string_view bytes)
{
    // A run of ASCII-mode text, written as it is: the scanner ends a run before a "~", an LF or
    // a NUL, so only its first byte can be an LF (the line end) or a NUL (an empty text).
    if (bytes.front() == '\n') {
        run.out.putLineEnd();
        bytes.remove_prefix(1);
    } else if (bytes.front() == '\0') {
        bytes.remove_prefix(1);
    }
    run.out.putRaw(bytes);
}

void hzPairs(RunContext& run, std::string_view token)
{
    writeGbText(run.out, token, OutputEncoding::Hz, OutputEncoding::Gb);
}

void gbCharacters(RunContext& run, std::string_view token)
{
    run.out.putRaw(token);
}

void closeStretch(RunContext& run)
{
    run.scanner.beginCondition(StartCondition::HZ_ASCII);
}

void badByte(RunContext& run, unsigned char byte)
{
    // The byte is shown as it is; a NUL shows as nothing.
    const char near[] = {',', ' ', 'n', 'e', 'a', 'r', ' ', static_cast<char>(byte), '\n'};
    std::string_view after(near, sizeof near);
    if (byte == 0) after = ", near \n";
    run.diagnoseAtLine("Error in HZ file at line ", run.scanner.lineNumber(), after);
}

} // namespace tesselin::detect_hz
