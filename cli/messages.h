#pragma once
// The lines tesselin-cli writes on standard error: "tesselin-cli: FILE: reason", with file names
// shown so that a terminal cannot be fooled by them.

#include <string>

namespace tesselin::cli {

constexpr const char* kProgram = "tesselin-cli";

// A file name as messages show it: as it is, or, when it holds control characters, quoted
// for the shell with those characters escaped ('a'$'\n''b'), as GNU tools show such names.
std::string shown(const std::string& name);

// "tesselin-cli: FILE: what\n".
std::string aboutFile(const std::string& file, const std::string& what);

// The directory part of a path: "." when it has none.
std::string directoryOf(const std::string& path);

// "1 rejected byte", "2 rejected bytes".
std::string rejectedBytesText(unsigned long long n);

} // namespace tesselin::cli
