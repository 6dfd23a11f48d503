#pragma once
// What the fast paths of the conversions and of Format share: views of the input and the
// rules' test of a short printable stretch.

#include <cstddef>
#include <string_view>

#include "engine/scanner/byte_classes.h"
#include "engine/scanner/byte_ranges.h"

namespace tesselin::fast_paths {

using byte_classes::ByteClass;
using byte_classes::firstIn;
using byte_classes::firstNotIn;
using byte_classes::isIn;

inline std::string_view view(const unsigned char* from, const unsigned char* to)
{
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

// A printable stretch of one or two bytes is one token only when it is letters and digits
// (ALNUM+); otherwise the rules cut it apart, or take it as punctuation or a number.
inline bool shortStretchIsOneWord(const unsigned char* from, const unsigned char* to)
{
    return isIn(ByteClass::Alnum, from[0]) && (to - from == 1 || isIn(ByteClass::Alnum, from[1]));
}

} // namespace tesselin::fast_paths
