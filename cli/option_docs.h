#pragma once
// What the build makes from the table of options besides --help: the man page's option list
// (roff) and the completion scripts of bash, zsh and fish.

#include <string>
#include <string_view>

namespace tesselin::cli {

// The OPTIONS section's body: one .SS per section, one .TP per option.
std::string manOptions();
// The bash completion's table of options, one quoted line per option, for its template.
std::string bashOptionTable();
// Whole completion scripts.
std::string zshCompletion();
std::string fishCompletion();

// `text` with every "@name@" in it replaced by value.
std::string filled(std::string text, std::string_view name, std::string_view value);

} // namespace tesselin::cli
