/*
 * Each byte is noted in the watch before the sink behind is called, so bytes whose write then
 * fails are counted too.
 */
#include "engine/io/watched_sink.h"

namespace tesselin {

void WatchedSink::saw(const char* data, std::size_t n)
{
    // With no bytes, the last byte noted must stay, and data[n - 1] would lie outside data.
    if (n == 0) return;
    watch_.written += n;
    watch_.last = data[n - 1];
}

bool WatchedSink::write(const char* data, std::size_t n)
{
    saw(data, n);
    return to_.write(data, n);
}

bool WatchedSink::writePieces(const iovec* pieces, int count)
{
    for (int i = 0; i < count; ++i)
        saw(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    return to_.writePieces(pieces, count);
}

LendingSink::Room WatchedSink::room()
{
    lent_ = lender_->room();
    return lent_;
}

void WatchedSink::filled(std::size_t n)
{
    saw(lent_.data, n);
    lender_->filled(n);
}

bool endLastLine(ByteSink& sink, const OutputWatch& watch, LineEnd lineEnd)
{
    if (watch.written == 0 || watch.last == '\n') return true;
    return lineEnd == LineEnd::CrLf ? sink.write("\r\n", 2) : sink.write("\n", 1);
}

} // namespace tesselin
