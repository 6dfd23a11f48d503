// Writes gb18030_table.inc, the tables of gb18030.cpp, from the C library's own GB18030 and
// GB2312 converters (iconv(3)): every two-byte code decoded, every four-byte code decoded and
// gathered in runs of consecutive code points, every code point encoded and kept where the
// encoding is not the inverse of the decoding, and the cells GB2312 defines. Run it again when
// the C library's tables change: tests/engine/charsets/gb18030_test.cpp compares the tables
// with iconv(3) on every code point and fails when they differ.
//
//   c++ -std=c++20 -O2 engine/charsets/generate_gb18030_table.cpp -o /tmp/gen
//   /tmp/gen engine/charsets/gb18030_table.inc     (or to standard output without a name)

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <iconv.h>

namespace {

// One conversion of a whole short text; nothing when iconv refuses any of it.
std::optional<std::string> convert(iconv_t cd, const std::string& text)
{
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = buf;
    std::size_t outLeft = sizeof buf;
    if (::iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    if (::iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    return std::string(buf, sizeof buf - outLeft);
}

std::optional<char32_t> decodeOne(iconv_t toUtf32, const std::string& bytes)
{
    const auto out = convert(toUtf32, bytes);
    if (!out || out->size() != 4) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(out->data());
    return (char32_t{b[0]} << 24) | (char32_t{b[1]} << 16) | (char32_t{b[2]} << 8) | b[3];
}

std::string utf32(char32_t cp)
{
    return {static_cast<char>(cp >> 24), static_cast<char>((cp >> 16) & 0xFF),
            static_cast<char>((cp >> 8) & 0xFF), static_cast<char>(cp & 0xFF)};
}

// The four bytes of four-byte code number `pointer` (81 30 81 30 is 0).
std::string fourBytes(std::uint32_t pointer)
{
    const auto b4 = static_cast<char>(0x30 + pointer % 10);
    pointer /= 10;
    const auto b3 = static_cast<char>(0x81 + pointer % 126);
    pointer /= 126;
    const auto b2 = static_cast<char>(0x30 + pointer % 10);
    pointer /= 10;
    const auto b1 = static_cast<char>(0x81 + pointer);
    return {b1, b2, b3, b4};
}

std::uint32_t packed(const std::string& bytes)
{
    std::uint32_t v = 0;
    for (const char c : bytes)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// What the decoding gives, code by code (packed bytes -> code point), to find where the encoding
// is no inverse of it.
using Decoded = std::map<std::uint32_t, char32_t>;

// Two-byte codes: lead 81-FE, trail 40-7E or 80-FE, 190 trails a lead.
void printTwoByteCodes(iconv_t decode, Decoded& decoded)
{
    std::printf("// The code point of each two-byte code, by (lead - 0x81) * 190 + the trail's "
                "place\n// (0x40-0x7E: 0-62, 0x80-0xFE: 63-189); 0 for a code that is no "
                "character.\nconstexpr std::array<std::uint32_t, std::size_t{126} * 190> "
                "kTwoByteCodes = {\n");
    int column = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const auto cp = decodeOne(decode, bytes);
            if (cp) decoded[packed(bytes)] = *cp;
            std::printf("%s%u,", column == 0 ? "    " : "", cp ? static_cast<unsigned>(*cp) : 0U);
            if (++column == 12) {
                std::printf("\n");
                column = 0;
            }
        }
    }
    std::printf("%s};\n\n", column == 0 ? "" : "\n");
}

// Four-byte codes: 81-FE 30-39 81-FE 30-39, numbered from 81308130; decoded in runs. The
// number of runs.
int printFourByteRuns(iconv_t decode, Decoded& decoded)
{
    std::printf("// Four-byte codes decoded in runs: code number `pointer` (81 30 81 30 is 0) "
                "and the\n// `length` - 1 after it are code points `first` onwards.\n"
                "constexpr FourByteRun kFourByteRuns[] = {\n");
    constexpr std::uint32_t kPointers = 126 * 10 * 126 * 10;
    std::uint32_t runStart = 0, runLength = 0;
    char32_t runFirst = 0;
    int runs = 0;
    const auto flush = [&] {
        if (runLength == 0) return;
        std::printf("    {%u, 0x%X, %u},\n", runStart, static_cast<unsigned>(runFirst), runLength);
        ++runs;
        runLength = 0;
    };
    for (std::uint32_t p = 0; p < kPointers; ++p) {
        const std::string bytes = fourBytes(p);
        const auto cp = decodeOne(decode, bytes);
        if (!cp) {
            flush();
            continue;
        }
        decoded[packed(bytes)] = *cp;
        if (runLength > 0 && p == runStart + runLength && *cp == runFirst + runLength) {
            ++runLength;
            continue;
        }
        flush();
        runStart = p;
        runFirst = *cp;
        runLength = 1;
    }
    flush();
    std::printf("};\n\n");
    return runs;
}

// The decoding's inverse, and where the encoder differs from it. The number of such code points;
// in `ambiguous`, the codes that decode to a code point another code decodes to.
int printEncodeExceptions(iconv_t encode, const Decoded& decoded, int& ambiguous)
{
    std::map<char32_t, std::uint32_t> inverse;
    for (const auto& [bytes, cp] : decoded) {
        auto [it, fresh] = inverse.emplace(cp, bytes);
        if (!fresh) ++ambiguous;
    }
    std::string exceptionLines;
    int exceptions = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const auto out = convert(encode, utf32(cp));
        const std::uint32_t code = out ? packed(*out) : 0;
        const auto it = inverse.find(cp);
        const std::uint32_t ours = it == inverse.end() ? 0 : it->second;
        if (code != ours) {
            char line[48];
            std::snprintf(line, sizeof line, "    {0x%X, 0x%X},\n", static_cast<unsigned>(cp),
                          code);
            exceptionLines += line;
            ++exceptions;
        }
    }
    std::printf("// Code points that the encoder writes other than as the decoding's inverse, "
                "which takes\n// the lowest code of those that decode to a code point: their "
                "code, 0 for none.\nconstexpr std::array<EncodeException, %d> kEncodeExceptions "
                "= {{\n%s}};\n\n",
                exceptions, exceptionLines.c_str());
    return exceptions;
}

// GB2312's cells: the pairs A1-FE A1-FE that the C library's GB2312 converter takes. Their
// number.
int printGb2312Cells(iconv_t gb2312)
{
    std::printf("// The cells GB2312 defines, by row (lead - 0xA1): bit (trail - 0xA1) of the "
                "two words.\nconstexpr std::uint64_t kGb2312Cells[94][2] = {\n");
    int cells = 0;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        std::uint64_t words[2] = {0, 0};
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (!decodeOne(gb2312, {static_cast<char>(lead), static_cast<char>(trail)})) continue;
            const int bit = trail - 0xA1;
            words[bit / 64] |= std::uint64_t{1} << (bit % 64);
            ++cells;
        }
        std::printf("    {0x%llXu, 0x%llXu},\n", static_cast<unsigned long long>(words[0]),
                    static_cast<unsigned long long>(words[1]));
    }
    std::printf("};\n");
    return cells;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::freopen(argv[1], "w", stdout) == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const iconv_t decode = ::iconv_open("UTF-32BE", "GB18030");
    const iconv_t encode = ::iconv_open("GB18030", "UTF-32BE");
    const iconv_t gb2312 = ::iconv_open("UTF-32BE", "GB2312");
    if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1) ||
        gb2312 == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "iconv has no GB18030 or GB2312 converter\n");
        return 1;
    }
    std::printf("// Generated by generate_gb18030_table.cpp from the C library's converters: do "
                "not edit.\n\n");
    Decoded decoded;
    printTwoByteCodes(decode, decoded);
    const int runs = printFourByteRuns(decode, decoded);
    int ambiguous = 0;
    const int exceptions = printEncodeExceptions(encode, decoded, ambiguous);
    const int cells = printGb2312Cells(gb2312);
    std::fprintf(stderr,
                 "%zu codes, %d four-byte runs, %d ambiguous, %d encoder exceptions, %d "
                 "GB2312 cells\n",
                 decoded.size(), runs, ambiguous, exceptions, cells);
    return 0;
}
