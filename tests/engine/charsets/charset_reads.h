#pragma once
// Reading the input through a CharsetSource in the ways a run reads it, which must all agree:
// reads of the raw source and of the converted text of several sizes, pieces of several sizes,
// converted ahead on one thread or several, cut into pieces and as one stream.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/charsets/charset_source.h"
#include "engine/parallel/run_threads.h"
#include "engine/parallel/staged_source.h"
#include "tests/engine/read_sizes.h"

namespace tesselin::charsets {

class FailingSource final : public ByteSource {
public:
    long read(char*, std::size_t) override { return -1; }
    bool rewind() override { return false; }
};

struct Read {
    std::string gb;
    bool failed = false;
    std::optional<InputFault> fault;
    std::uint64_t dropped = 0;
    std::uint64_t droppedInvalid = 0;
    friend bool operator==(const Read&, const Read&) = default;
};

inline Read readAll(ByteSource& source, const CharsetSource& stage, std::size_t cap)
{
    Read r;
    std::vector<char> buf(cap);
    for (;;) {
        const long got = source.read(buf.data(), cap);
        if (got == 0) break;
        if (got < 0) {
            r.failed = true;
            break;
        }
        r.gb.append(buf.data(), static_cast<std::size_t>(got));
    }
    r.fault = stage.fault();
    r.dropped = stage.dropped();
    r.droppedInvalid = stage.droppedInvalid();
    return r;
}

// The ways of reading one input that must all agree.
struct Way {
    test::ReadSizes reads; // of the raw source
    std::size_t cap;       // of each read of the converted text
    std::size_t pieceSize, threads;
    bool cut;
};
inline std::vector<Way> ways()
{
    std::vector<Way> all;
    const test::ReadSizes reads[] = {{1}, {2}, {3}, {7}, {4096}, {9, 5}};
    for (const auto& r : reads)
        for (std::size_t piece : {1, 5, 64, 512 << 10})
            for (std::size_t threads : {1, 3})
                for (bool cut : {true, false})
                    all.push_back(
                        {r, r.size == 3 ? std::size_t{2} : std::size_t{4096}, piece, threads, cut});
    return all;
}

inline PieceTuning sinkTuning(const Way& w)
{
    return {w.pieceSize, w.cut};
}

// `read` over the input read through the stage as a run reads it: with more than one thread,
// its pieces convert ahead on that many threads of a run's own.
template <typename ReadWith>
void throughStage(ByteSource& raw, CharsetSource& stage, const Way& w, ReadWith read)
{
    pieces::StagedSource source(raw, stage, w.pieceSize);
    if (w.threads <= 1) {
        read(source);
        return;
    }
    pieces::RunThreads threads(static_cast<int>(w.threads));
    threads.run([&] {
        source.convertAhead(w.threads);
        read(source);
        source.convertInOrder();
    });
}

inline Read readThrough(ByteSource& raw, const char* from, bool drop, const Way& w,
                        GbCharacters target = GbCharacters::Gb2312)
{
    CharsetSource stage(from, drop, w.cut, target);
    Read r;
    throughStage(raw, stage, w, [&](ByteSource& source) { r = readAll(source, stage, w.cap); });
    return r;
}

inline std::string traceOf(const Way& w)
{
    return test::describe(w.reads) + ", cap " + std::to_string(w.cap) + ", piece " +
           std::to_string(w.pieceSize) + ", threads " + std::to_string(w.threads) +
           (w.cut ? ", cut" : ", one stream");
}

} // namespace tesselin::charsets
