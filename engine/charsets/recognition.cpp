/*
 * Picks a character set from an input's first bytes: a byte order mark decides at once, otherwise
 * the text is decoded as UTF-8 until a sequence fails, with GB2312 as the fallback.
 */
#include "engine/charsets/recognition.h"

#include "engine/charsets/utf8.h"

namespace tesselin::charsets {

RecognisedSet recogniseSet(std::string_view start, bool wholeInput)
{
    if (start.starts_with("\xEF\xBB\xBF")) return RecognisedSet::Utf8;
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return RecognisedSet::Utf16;
    std::string_view text = start;
    if (const std::size_t end = text.find('\x1A'); end != std::string_view::npos) {
        text = text.substr(0, end);
        // Nothing after the 0x1A can complete a character cut by it.
        wholeInput = true;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool nonAscii = false;
    for (std::size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeUtf8(p + i, text.size() - i);
        // With more input to come, a start ending in E4 B8 gives Utf8; with wholeInput the next
        // line gives Gb2312.
        if (d.kind == Decoding::Incomplete && !wholeInput) return RecognisedSet::Utf8;
        if (d.kind != Decoding::Character) return RecognisedSet::Gb2312;
        nonAscii = true;
        i += d.length;
    }
    // Pure ASCII or empty text ends here as Gb2312.
    return nonAscii ? RecognisedSet::Utf8 : RecognisedSet::Gb2312;
}

std::string_view recognisedName(RecognisedSet set)
{
    switch (set) {
    case RecognisedSet::Utf8:
        return "UTF-8";
    case RecognisedSet::Utf16:
        return "UTF-16";
    case RecognisedSet::Gb2312:
        break;
    }
    return {};
}

} // namespace tesselin::charsets
