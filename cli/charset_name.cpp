/*
 * Answers questions about a character set from its name alone, without asking iconv. Each test
 * brings the name to one spelling with canonical and compares it with fixed ones, so an alias not
 * listed gets false.
 */
#include "cli/charset_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tesselin::cli {

namespace {

// Upper case, without '-' and '_' and without iconv's "//" suffixes: "utf-8//TRANSLIT" is UTF8.
std::string canonical(std::string_view name)
{
    // With no "//" in the name find gives npos, and substr then keeps all of it.
    name = name.substr(0, name.find("//"));
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

} // namespace

bool cutsAtAsciiBytes(std::string_view name)
{
    static constexpr std::array<std::string_view, 10> kStateless = {
        "UTF8",    "GBK",   "CP936",  "MS936",    "WINDOWS936",
        "GB18030", "EUCCN", "GB2312", "CSGB2312", "EUCGB2312"};
    const std::string key = canonical(name);
    return std::find(kStateless.begin(), kStateless.end(), key) != kStateless.end();
}

bool holdsGb2312Bytes(std::string_view name)
{
    // GB18030 is not here though the list above has it, so CharsetSink converts to it by way of
    // UTF-8 instead of keeping the bytes.
    static constexpr std::array<std::string_view, 8> kGbSupersets = {
        "GBK", "CP936", "MS936", "WINDOWS936", "EUCCN", "GB2312", "CSGB2312", "EUCGB2312"};
    const std::string key = canonical(name);
    return std::find(kGbSupersets.begin(), kGbSupersets.end(), key) != kGbSupersets.end();
}

bool isUtf8(std::string_view name)
{
    return canonical(name) == "UTF8";
}

} // namespace tesselin::cli
