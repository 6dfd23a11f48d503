/*
 * Sorts a code point by explicit values and ranges first, then by its utf8proc general category.
 */
#include "engine/charsets/joining.h"

#include <utf8proc.h>

namespace tesselin::charsets {

Joining joiningOf(char32_t codePoint)
{
    constexpr char32_t kZeroWidthJoiner = 0x200D;
    // Tested before the category switch, where U+200D, a format character, would come out as
    // Alone.
    if (codePoint == kZeroWidthJoiner) return Joining::JoinsNext;
    if ((codePoint >= 0xFE00 && codePoint <= 0xFE0F) || (codePoint >= 0x1F3FB && codePoint <= 0x1F3FF))
        return Joining::Combines;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(codePoint))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return Joining::Combines;
    default: return Joining::Alone;
    }
}

} // namespace tesselin::charsets
