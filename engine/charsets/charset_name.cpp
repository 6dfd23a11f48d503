/*
 * Answers questions about a character set from the spelling of its name alone, without asking
 * iconv. The lookups compare the canonical() form, so table entries must be in upper case without
 * '-' or '_', or they would never match. The suffix helpers work on the name as given.
 */
#include "engine/charsets/charset_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tesselin::charsets {

namespace {

// Upper case, without '-' and '_' and without iconv's "//" suffixes: "utf-8//TRANSLIT" is UTF8.
std::string canonical(std::string_view name)
{
    // Without a suffix find gives npos, and substr then keeps the whole name.
    name = name.substr(0, name.find("//"));
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        // toupper is undefined for negative values, which a plain char may hold, hence the cast.
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name)
{
    const std::string key = canonical(name);
    return std::find(names.begin(), names.end(), key) != names.end();
}

constexpr std::array<std::string_view, 4> kGb2312Names = {"GB2312", "CSGB2312", "EUCCN",
                                                          "EUCGB2312"};

} // namespace

bool cutsAtAsciiBytes(std::string_view name)
{
    // A name not listed counts as one that cannot be cut.
    static constexpr std::array<std::string_view, 10> kStateless = {
        "UTF8",    "GBK",   "CP936",  "MS936",    "WINDOWS936",
        "GB18030", "EUCCN", "GB2312", "CSGB2312", "EUCGB2312"};
    return among(kStateless, name);
}

bool holdsGb2312Bytes(std::string_view name)
{
    static constexpr std::array<std::string_view, 9> kGbSupersets = {
        "GBK",    "CP936",    "MS936", "WINDOWS936", "GB18030",
        "GB2312", "CSGB2312", "EUCCN", "EUCGB2312"};
    return among(kGbSupersets, name);
}

bool isUtf8(std::string_view name)
{
    return canonical(name) == "UTF8";
}

std::optional<charsets::DirectSet> directSet(std::string_view name)
{
    // GBK and CP936 get nullopt here, although holdsGb2312Bytes accepts them.
    if (isUtf8(name)) return charsets::DirectSet::Utf8;
    if (canonical(name) == "GB18030") return charsets::DirectSet::Gb18030;
    if (among(kGb2312Names, name)) return charsets::DirectSet::Gb2312;
    return std::nullopt;
}

bool hasSuffix(std::string_view name)
{
    return name.find("//") != std::string_view::npos;
}

std::string withoutSuffix(std::string_view name)
{
    // Keeps the spelling: "utf-8//TRANSLIT" gives "utf-8", not "UTF8".
    return std::string(name.substr(0, name.find("//")));
}

std::size_t codeUnitBytes(std::string_view name)
{
    const std::string key = canonical(name);
    // Prefixes cover the byte-order variants: "utf-16le" becomes UTF16LE and gives 2.
    if (key.starts_with("UTF16") || key.starts_with("UCS2")) return 2;
    if (key.starts_with("UTF32") || key.starts_with("UCS4")) return 4;
    return 1;
}

} // namespace tesselin::charsets
