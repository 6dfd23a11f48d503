#include "engine/writer/writer.h"

#include <algorithm>

namespace tesselin {

namespace {

// Text copied into the output with bit 7 changed on the way, over the whole run.
template <typename Change> void putChanging(OutputBuffer& out, std::string_view text, Change change)
{
    while (!text.empty()) {
        const std::size_t k = std::min(text.size(), OutputBuffer::kMaxReserve);
        word_bytes::copyChanging(out.reserve(k), text.data(), k, change);
        out.commit(k);
        text.remove_prefix(k);
    }
}

} // namespace

namespace writer_detail {

// Out of line: a call the writer's operations make rarely, which takes no pointer to the writer.
[[gnu::noinline]] char* withDoubledTildes(char* o, const unsigned char* from,
                                          const unsigned char* to)
{
    for (const unsigned char* p = from; p < to; ++p) {
        *o++ = static_cast<char>(*p);
        if (*p == '~') *o++ = '~';
    }
    return o;
}

[[gnu::noinline]] char* renewedReservation(OutputBuffer& out, char* base, char* o, std::size_t size)
{
    if (base != nullptr) out.commit(static_cast<std::size_t>(o - base));
    return out.reserve(size);
}

[[gnu::noinline]] char* renewedLargestReservation(OutputBuffer& out, char* base, char* o)
{
    if (base != nullptr) out.commit(static_cast<std::size_t>(o - base));
    return out.reserve(OutputBuffer::kMaxReserve);
}

} // namespace writer_detail

std::int64_t countChar(std::string_view text, char byte)
{
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), byte));
}

std::array<char, 2> fullWidthOf(unsigned char c)
{
    if (c == '$') return {'\xA1', '\xE7'};
    if (c == '~') return {'\xA1', '\xAB'};
    return {'\xA3', static_cast<char>(c | 0x80)};
}

void writeGbText(OutputBuffer& out, std::string_view text, OutputEncoding source,
                 OutputEncoding target)
{
    const bool toHz = source != OutputEncoding::Hz && target == OutputEncoding::Hz;
    const bool toGb = source == OutputEncoding::Hz && target != OutputEncoding::Hz;
    if (toHz) {
        putChanging(out, text, word_bytes::clearBit7);
    } else if (toGb) {
        putChanging(out, text, word_bytes::setBit7);
    } else {
        out.putRaw(text); // the same form: a plain copy
    }
}

} // namespace tesselin
