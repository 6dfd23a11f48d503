/*
 * Keeps a lazily filled table of verdicts on two-byte codes: the first lookup of a code asks
 * iconv, later ones read the stored answer.
 */
#include "engine/charsets/gbk_codes.h"

#include <cstring>

namespace tesselin::charsets {

// The array is value-initialised, so every entry starts as Unknown, the zero enumerator.
GbkCodes::GbkCodes() : codes_(std::make_unique<std::atomic<Code>[]>(kLeads * kTrails)) {}

bool GbkCodes::same(const unsigned char* p, IconvHandle& cd) const
{
    const unsigned lead = p[0], trail = p[1];
    // Keeps the index below within the table: B0 A1 gives 47 * 191 + 97 = 9074.
    if (lead < 0x81 || lead == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    std::atomic<Code>& known = codes_[(lead - 0x81) * kTrails + (trail - 0x40)];
    Code code = known.load(std::memory_order_relaxed);
    if (code == Code::Unknown) {
        // Threads that meet the code at once learn the same.
        cd.reset();
        const char* in = reinterpret_cast<const char*>(p);
        std::size_t inLeft = 2;
        char bytes[8];
        char* to = bytes;
        std::size_t toLeft = sizeof bytes;
        const bool whole = cd.convert(in, inLeft, to, toLeft) != static_cast<std::size_t>(-1) &&
                           inLeft == 0 && cd.finish(to, toLeft);
        // A refused or incomplete conversion is stored as Other too, so later lookups do not retry
        // it.
        code = whole && sizeof bytes - toLeft == 2 && std::memcmp(bytes, p, 2) == 0 ? Code::Same
                                                                                    : Code::Other;
        known.store(code, std::memory_order_relaxed);
    }
    return code == Code::Same;
}

} // namespace tesselin::charsets
