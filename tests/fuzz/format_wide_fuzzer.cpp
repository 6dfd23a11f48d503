// Format over GB18030 characters (GbCharacters::Gb18030) on any checked GB18030 text: the fuzz
// bytes with every sequence that is no GB18030 character left out, as the character-set layer
// hands on no other. Beyond not crashing: the run is done and rejects no character outside ASCII
// under GB output; it gives the same results with the fast paths off, in reads of other sizes
// and in pieces; and its output holds every character outside ASCII of the input, in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/charsets/gb18030.h"
#include "engine/conversion.h"
#include "fuzz_checks.h"

using namespace tesselin;
using namespace tesselin::fuzz;

namespace {

// The text with every byte sequence that is no GB18030 character left out.
std::string checkedGb18030(std::string_view text)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t left = text.size(); left > 0;) {
        const charsets::Decoded d = charsets::decodeGb18030(p, left);
        const std::size_t n = d.length == 0 ? 1 : d.length;
        if (d.kind == charsets::Decoding::Character) out.append(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
    }
    return out;
}

// The characters outside ASCII of GB18030 text, one after another.
std::string nonAscii(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSettings f = takeSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    f.text = checkedGb18030(f.text);
    f.settings.characters = GbCharacters::Gb18030;
    f.settings.outputEncoding = OutputEncoding::Gb;

    const MemoryRun run = convertBytes(f.settings, f.text, Command::Format);
    require(run.result == kRunDone, "the run is not done", run.output);
    require(nonAscii(run.rejected).empty(), "a GB18030 character was rejected", run.rejected);
    requireSameInReads(f, f.settings, Command::Format, run);
    requireSameWithoutFastPaths(f, f.settings, Command::Format, run);
    requireSameInPieces(f.settings, f.text, Command::Format, static_cast<unsigned>(size));
    // Punctuation adds full-width forms; nothing outside ASCII before the 0x1A that ends the
    // input is lost or reordered.
    const std::string_view text = std::string_view(f.text).substr(0, f.text.find('\x1A'));
    require(isSubsequence(nonAscii(text), nonAscii(run.output)),
            "a character outside ASCII was lost or moved", run.output);
    return 0;
}
