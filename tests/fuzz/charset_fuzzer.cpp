// The character-set layer on any bytes. The first byte picks the set (UTF-8, GB18030, GBK,
// GB2312, UTF-16LE), whether -c leaves things out, and the characters handed on (GB2312 or
// GB18030); the rest is the text. Reading it must give the same bytes, fault and counts at every
// read size, piece size and thread count (the pieces converting ahead on a run's own threads),
// cut into pieces or as one stream; the bytes are characters of the target only; with -c there
// is no fault. Writing the text, taken as the target's bytes, as UTF-8 must give the same bytes
// and count every way (as a parallel run's output stage too), and reading that back gives the
// text without the units that are no character (for GB18030, the same characters), up to the
// first 0x1A, which ends every input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/charsets/charset_sink.h"
#include "engine/charsets/charset_source.h"
#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb18030_text.h"
#include "engine/charsets/gb2312_text.h"
#include "engine/io/byte_sink.h"
#include "engine/parallel/run_threads.h"
#include "engine/parallel/staged_source.h"
#include "tests/engine/charsets/charset_reads.h"
#include "tests/engine/read_sizes.h"

using namespace tesselin;
using namespace tesselin::charsets;

namespace {

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "charset_fuzzer: %s\n", what);
    std::abort();
}

// How the input is cut and converted.
struct Staging {
    std::size_t pieceSize;
    std::size_t threads;
    bool cut;
};

Read readAs(const std::string& text, const char* set, bool drop, test::ReadSizes reads,
               Staging staging, std::size_t cap, GbCharacters target)
{
    test::ReadSizeSource raw(text, reads);
    CharsetSource stage(set, drop, staging.cut, target);
    pieces::StagedSource source(raw, stage, staging.pieceSize);
    if (staging.threads <= 1) return readAll(source, stage, cap);
    Read r;
    pieces::RunThreads threads(static_cast<int>(staging.threads));
    threads.run([&] {
        source.convertAhead(staging.threads);
        r = readAll(source, stage, cap);
        source.convertInOrder();
    });
    return r;
}

bool allGb2312(const std::string& gb)
{
    const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
    for (std::size_t i = 0; i < gb.size(); ++i) {
        if (p[i] < 0x80) continue;
        if (i + 1 == gb.size() || !charsets::isGb2312Pair(p[i], p[i + 1])) return false;
        ++i;
    }
    return true;
}

bool allGb18030(const std::string& gb)
{
    const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
    for (std::size_t i = 0; i < gb.size();) {
        const Decoded d = decodeGb18030(p + i, gb.size() - i);
        if (d.kind != Decoding::Character) return false;
        i += d.length;
    }
    return true;
}

std::pair<std::string, std::uint64_t> writeAs(const std::string& gb, const char* set,
                                              std::size_t chunk, PieceTuning tuning,
                                              GbCharacters from)
{
    StringSink out;
    CharsetSink sink(out, set, tuning, from);
    for (std::size_t at = 0; at < gb.size(); at += chunk)
        require(sink.write(gb.data() + at, std::min(chunk, gb.size() - at)), "a write failed");
    require(sink.finish(), "the finish failed");
    return {out.bytes, sink.replaced()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const char* const kSets[] = {"UTF-8", "GB18030", "GBK", "GB2312", "UTF-16LE"};
    const char* const set = kSets[data[0] % 5];
    const bool drop = (data[0] & 0x80) != 0;
    const bool wide = (data[0] & 0x40) != 0;
    const GbCharacters target = wide ? GbCharacters::Gb18030 : GbCharacters::Gb2312;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Read first = readAs(text, set, drop, {4096}, {512 << 10, 1, true}, 4096, target);
    require(!first.failed || first.fault.has_value(), "a read failed without a fault");
    require(wide ? allGb18030(first.gb) : allGb2312(first.gb),
            "the reading gave bytes that are no character of the target");
    if (drop) require(!first.fault, "-c stopped");
    const test::ReadSizes reads[] = {{1}, {3}, {64, 7}};
    for (const auto& r : reads)
        for (const std::size_t piece : {std::size_t{5}, std::size_t{64}})
            for (const std::size_t threads : {std::size_t{1}, std::size_t{2}})
                for (const bool cut : {true, false})
                    require(readAs(text, set, drop, r, {piece, threads, cut}, r.size == 1 ? 2 : 64,
                                   target) == first,
                            "another way of reading gave another result");

    // The text as the engine's output in the target, written as UTF-8.
    const auto [utf8, replaced] = writeAs(text, "UTF-8", 4096, {512 << 10, true}, target);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}})
        for (const bool cut : {true, false})
            require(writeAs(text, "UTF-8", chunk, {5, cut}, target) == std::pair{utf8, replaced},
                    "another way of writing gave another result");
    // A parallel run's pieces go through the stage's conversion instead: the same bytes.
    for (const char* set : {"UTF-8", "GB18030"}) {
        StringSink unused;
        const CharsetSink sink(unused, set, {}, target);
        std::string staged;
        std::uint64_t stagedReplaced = 0;
        require(sink.convertStretch(text, staged, stagedReplaced), "the stage failed");
        require(std::pair{staged, stagedReplaced} ==
                    writeAs(text, set, 4096, {512 << 10, true}, target),
                "the stage's conversion differs from the sink's");
    }
    std::string kept;
    const std::uint64_t counted =
        wide ? charsets::gb18030Checked(text, kept, "") : charsets::gb2312Kept(text, kept, "");
    require(counted == replaced, "the counts of the two ways differ");
    std::string withoutReplacements = utf8;
    for (std::size_t at; (at = withoutReplacements.find("\xEF\xBF\xBD")) != std::string::npos;)
        withoutReplacements.erase(at, 3);
    const Read back =
        readAs(withoutReplacements, "UTF-8", false, {4096}, {512 << 10, 1, true}, 4096, target);
    require(!back.fault, "UTF-8 written does not read back");
    if (!wide) {
        if (const std::size_t eof = kept.find('\x1A'); eof != std::string::npos)
            kept.resize(eof + 1);
        require(back.gb == kept, "UTF-8 written does not read back as its GB2312");
        return 0;
    }
    // GB18030 has a few codes that read as the same character: the characters are the same, up
    // to the first 0x1A.
    std::string expected = withoutReplacements;
    if (const std::size_t eof = expected.find('\x1A'); eof != std::string::npos)
        expected.resize(eof + 1);
    require(writeAs(back.gb, "UTF-8", 4096, {512 << 10, true}, target) ==
                std::pair{expected, std::uint64_t{0}},
            "UTF-8 written does not read back as the same characters");
    return 0;
}
