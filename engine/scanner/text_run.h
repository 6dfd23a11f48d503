#pragma once
// The end of a run of HZ text in ASCII mode that one token may take: the first "~", LF or NUL,
// searched a block of sixteen bytes at a time (byte_classes.h). A "~" starts an escape, an LF is
// a line to count, and a NUL is a token of its own (and the sentinel at the buffer's limit, which
// ends every search).

#include "engine/scanner/byte_classes.h"

namespace tesselin {

inline const unsigned char* endOfHzText(const unsigned char* from, const unsigned char* limit)
{
    return byte_classes::firstIn(byte_classes::ByteClass::HzTextStop, from, limit);
}

} // namespace tesselin
