// GB2312 text gives the same run whether its bytes are read as GB2312 (GbCharacters::Gb2312) or
// as the checked GB18030 bytes of another character set (GbCharacters::Gb18030), whose two-byte
// part holds GB2312's own bytes: the same output, rejected bytes and diagnostics in every job,
// with the fast paths and without them, sequentially and in pieces on threads. Over a text that
// holds every GB2312 character, its HZ form, the benchmark corpus when it is made, and the fuzz
// seeds made valid GB2312.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/charsets/gb18030.h"
#include "engine/conversion.h"
#include "engine/io/byte_sink.h"
#include "engine/io/text_input.h"
#include "engine/parallel/parallel_run.h"
#include "engine/run_settings.h"
#include "engine/tuned_run.h"
#include "tests/engine/test_bytes.h"

namespace tesselin {
namespace {

using test::describeFormat;
using test::Job;
using test::sameBytes;

// Convert (whichever way the input goes) and Format in both models and both encodings, from a
// width that wraps after every character to the usual one.
std::vector<Job> everyJob()
{
    std::vector<Job> jobs{{"convert", Command::Convert, RunSettings{}}};
    for (const int width : {1, 2, 13, 72}) {
        for (const ParagraphModel model : {ParagraphModel::Fixed, ParagraphModel::Variable}) {
            for (const OutputEncoding encoding : {OutputEncoding::Gb, OutputEncoding::Hz}) {
                jobs.push_back({"format", Command::Format, RunSettings{width, encoding, model}});
            }
        }
    }
    return jobs;
}

// The valid GB2312 text of any bytes: ASCII and the pairs GB2312 defines are kept, every other
// byte from 0x80 is left out, from the first byte on.
std::string gb2312Only(std::string_view bytes)
{
    std::string kept;
    kept.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            kept += bytes[i];
        } else if (i + 1 < bytes.size() &&
                   charsets::isGb2312Pair(b, static_cast<unsigned char>(bytes[i + 1]))) {
            kept += bytes.substr(i++, 2);
        }
    }
    return kept;
}

// Every pair GB2312 defines, in the order of its bytes.
std::vector<std::string> gb2312Characters()
{
    std::vector<std::string> characters;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (charsets::isGb2312Pair(static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(trail)))
                characters.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    return characters;
}

// Lines of every kind the rules tell apart: GB runs that go through every GB2312 character in
// turn (punctuation, full-width digits and the full-width period among them), ASCII words,
// numbers and punctuation, blank, indented and whitespace-only lines, CR LF, tildes.
std::string everyGb2312CharacterText()
{
    const std::vector<std::string> characters = gb2312Characters();
    const std::string ascii[] = {"word", "x", "3.14", ".5", "a,b", "!", ",", "(", ")", "--help",
                                 "~", "~~", "$", "\t", "  ", "e.g.", "?", "\"q\""};
    const std::string fullWidthNumbers[] = {"\xA3\xB1\xA3\xB2", "\xA3\xAE\xA3\xB5",
                                            "\xA3\xB3\xA3\xAE\xA3\xB1\xA3\xB4"};
    std::mt19937 random(2312);
    std::string text;
    std::size_t next = 0;
    // Three rounds through the characters: each meets different neighbours and columns.
    while (next < 3 * characters.size()) {
        switch (random() % 10) {
        case 0:
            text += random() % 2 == 0 ? "\n" : " \t\n"; // a blank line
            continue;
        case 1:
            text += "  "; // an indented line
            break;
        case 2:
            text += '\t';
            break;
        default:
            break;
        }
        const unsigned tokens = 1 + random() % 14;
        for (unsigned t = 0; t < tokens; ++t) {
            const unsigned kind = random() % 6;
            if (kind < 3) {
                for (unsigned n = 1 + random() % 12; n > 0; --n)
                    text += characters[next++ % characters.size()];
            } else if (kind < 5) {
                text += ascii[random() % std::size(ascii)];
            } else {
                text += fullWidthNumbers[random() % std::size(fullWidthNumbers)];
            }
            if (random() % 3 == 0) text += ' ';
        }
        text += random() % 8 == 0 ? "\r\n" : "\n";
    }
    return text;
}

struct Streams {
    bool ok = false;
    std::string output;
    std::string rejected;
    std::string diagnostics;
};

RunSettings readAs(RunSettings settings, GbCharacters characters)
{
    settings.characters = characters;
    return settings;
}

Streams inPieces(const RunSettings& settings, Command command, std::string_view input, int jobs)
{
    MemorySource source(input);
    StringSink output;
    StringSink rejected;
    StringSink diagnostics;
    PieceSettings pieces;
    pieces.jobs = jobs;
    pieces.pieceBytes = 4096; // many pieces, so that most cuts are used
    pieces.inputBytes = static_cast<long long>(input.size());
    Streams s;
    s.ok = runInPieces(settings, source, ScanSinks{output, &rejected, &diagnostics}, LineEnd::Lf,
                       command, pieces);
    s.output = std::move(output.bytes);
    s.rejected = std::move(rejected.bytes);
    s.diagnostics = std::move(diagnostics.bytes);
    return s;
}

void expectSameRun(const MemoryRun& got, const MemoryRun& expected, const std::string& where)
{
    ASSERT_EQ(got.result, expected.result) << where;
    EXPECT_TRUE(sameBytes(got.output, expected.output)) << where;
    EXPECT_TRUE(sameBytes(got.rejected, expected.rejected)) << where;
    EXPECT_EQ(got.diagnostics, expected.diagnostics) << where;
}

// `text`, valid GB2312, in every job: read as GB18030 with the fast paths and by the automaton
// alone, and, when `pieces`, in pieces on threads, the same as read as GB2312.
void expectSameReadings(const std::string& text, const std::string& what, bool pieces)
{
    ASSERT_EQ(gb2312Only(text), text) << what << " is not valid GB2312";
    for (const Job& job : everyJob()) {
        const std::string where = what + ", " + job.name + " width " +
                                  std::to_string(job.settings.userWidth) +
                                  (job.command == Command::Format ? describeFormat(job.settings)
                                                                  : std::string());
        const RunSettings gb2312 = readAs(job.settings, GbCharacters::Gb2312);
        const RunSettings gb18030 = readAs(job.settings, GbCharacters::Gb18030);
        const MemoryRun expected = convertBytes(gb2312, text, job.command, LineEnd::Lf);
        ASSERT_EQ(expected.result, kRunDone) << where;
        expectSameRun(convertBytes(gb18030, text, job.command, LineEnd::Lf), expected,
                      where + ", read as GB18030");
        expectSameRun(test::byAutomaton(gb18030, text, job.command, LineEnd::Lf), expected,
                      where + ", read as GB18030 by the automaton alone");
        if (!pieces) continue;
        const Streams sequential = inPieces(gb2312, job.command, text, 1);
        ASSERT_TRUE(sequential.ok) << where;
        const Streams got = inPieces(gb18030, job.command, text, 3);
        ASSERT_TRUE(got.ok) << where << ", read as GB18030 in pieces";
        EXPECT_TRUE(sameBytes(got.output, sequential.output)) << where << " in pieces";
        EXPECT_TRUE(sameBytes(got.rejected, sequential.rejected)) << where << " in pieces";
        EXPECT_EQ(got.diagnostics, sequential.diagnostics) << where << " in pieces";
    }
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(Gb2312AsGb18030, TheFilterKeepsOnlyGb2312)
{
    // B0A1 is a GB2312 character; A2A1 is GB18030's but not GB2312's; 81 40 is GBK's; A1 41
    // has a trail below A1; FF is no lead byte.
    EXPECT_EQ(gb2312Only("a\xB0\xA1" "b\xA2\xA1" "c\x81\x40" "d\xA1\x41" "e\xFF\xB0"),
              "a\xB0\xA1" "bc@dAe");
    EXPECT_EQ(gb2312Characters().size(), 7445u); // 682 symbols and 6763 Hanzi
}

TEST(Gb2312AsGb18030, EveryGb2312CharacterInEveryJob)
{
    const std::string text = everyGb2312CharacterText();
    expectSameReadings(text, "every GB2312 character", true);
    // HZ -> GB: the same text as GB -> HZ wrote it.
    const MemoryRun hz = convertBytes(RunSettings{}, text, Command::Convert, LineEnd::Lf);
    ASSERT_EQ(hz.result, kRunDone);
    ASSERT_NE(hz.output.find("~{"), std::string::npos);
    expectSameReadings(hz.output, "its HZ form", true);
}

TEST(Gb2312AsGb18030, EveryFuzzSeedMadeValidGb2312)
{
    std::size_t seeds = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(TESSELIN_FUZZ_SEEDS))) {
        if (!entry.is_regular_file()) continue;
        ++seeds;
        expectSameReadings(gb2312Only(readAll(entry.path())), entry.path().filename().string(),
                           false);
    }
    EXPECT_GT(seeds, 0u) << "no fuzz seeds in " << TESSELIN_FUZZ_SEEDS;
}

// The benchmark corpus (bench/make-corpus.sh), its 1 MiB files, when it is made.
TEST(Gb2312AsGb18030, TheCorpus)
{
    const std::filesystem::path corpus(TESSELIN_CORPUS);
    const std::string gb = readAll(corpus / "gb-1m.txt");
    const std::string hz = readAll(corpus / "hz-1m.txt");
    if (gb.empty() || hz.empty())
        GTEST_SKIP() << "no corpus in " << TESSELIN_CORPUS << ": run bench/make-corpus.sh";
    expectSameReadings(gb2312Only(gb), "gb-1m.txt", true);
    expectSameReadings(gb2312Only(hz), "hz-1m.txt", true);
}

} // namespace
} // namespace tesselin
