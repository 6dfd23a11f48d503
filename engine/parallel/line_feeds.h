#pragma once
// The LF bytes of a piece of HZ input, which only its diagnostics' line numbers use.

#include <string_view>

namespace tesselin::pieces {

// The LF bytes in text, counted on the active window classifier: every byte of an HZ input is
// counted once.
long countLineFeeds(std::string_view text);

} // namespace tesselin::pieces
