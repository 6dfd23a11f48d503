/*
 * Builds the text of messages as strings and leaves the writing to the caller. aboutFile() passes
 * the file name through shown(), so a line break inside a name cannot split a message line.
 */
#include "cli/messages.h"

#include <cstdio>
#include <cstring>

namespace tesselin::cli {

std::string shown(const std::string& name)
{
    bool plain = true;
    // As unsigned char, bytes from 0x80 compare above 0x20, so UTF-8 names stay plain.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) plain = false;
    }
    if (plain) return name;
    std::string out;
    bool inQuote = false;
    for (const unsigned char c : name) {
        const bool control = c < 0x20 || c == 0x7F;
        if (control) {
            if (inQuote) out += '\'';
            inQuote = false;
            static const char kNamed[] = "\a\b\t\n\v\f\r"; // as $'\a' ... $'\r'
            // strchr would find the terminator for byte 0, so that byte is kept from it and
            // becomes $'\000'. A tab is found at index 2 and takes the 't' of "abtnvfr".
            const char* named = c != 0 ? std::strchr(kNamed, c) : nullptr;
            char escaped[8];
            if (named != nullptr) {
                std::snprintf(escaped, sizeof escaped, "$'\\%c'", "abtnvfr"[named - kNamed]);
            } else {
                std::snprintf(escaped, sizeof escaped, "$'\\%03o'", c);
            }
            out += escaped;
        } else {
            if (!inQuote) out += '\'';
            inQuote = true;
            if (c == '\'') {
                out += "'\\''";
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (inQuote) out += '\'';
    return out;
}

std::string aboutFile(const std::string& file, const std::string& what)
{
    return std::string(kProgram) + ": " + shown(file) + ": " + what + "\n";
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/a" gives "/", not an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string rejectedBytesText(unsigned long long n)
{
    return std::to_string(n) + (n == 1 ? " rejected byte" : " rejected bytes");
}

} // namespace tesselin::cli
