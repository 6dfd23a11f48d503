/*
 * Hands a text's whole byte range to the active classifier's line-feed count.
 */
#include "engine/parallel/line_feeds.h"

#include "engine/scanner/classifier.h"

namespace tesselin::pieces {

long countLineFeeds(std::string_view text)
{
    const auto* const from = reinterpret_cast<const unsigned char*>(text.data());
    // The end is one past the last byte, so an empty text gives an empty range.
    return fast_paths::activeWindowWalks().countIn(fast_paths::SearchClass::LineFeed, from,
                                                   from + text.size());
}

} // namespace tesselin::pieces
