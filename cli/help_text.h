#pragma once
// The text of tesselin-cli --help, made from the table of options; no line is wider than 79
// columns.

#include <string>
#include <string_view>

namespace tesselin::cli {

std::string helpText();

// `text` wrapped into lines of at most `width` columns, each after `indent` spaces but the
// first, which starts after `first` (the option's names, or nothing).
std::string wrapped(std::string_view first, std::string_view text, std::size_t indent,
                    std::size_t width);

} // namespace tesselin::cli
