#pragma once
// The character sets of one run: the input read through a CharsetSource (or, read
// as GB2312, looked at by a HintSource), the GB text written through a CharsetSink, and the
// lines that tell the user what happened on the way.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/charsets/charset_hint.h"
#include "engine/charsets/charset_sink.h"
#include "engine/charsets/charset_source.h"
#include "engine/charsets/recognition.h"
#include "engine/conversion.h"
#include "engine/parallel/piece_streams.h"

namespace tesselin::charsets {

// What a run writes: GB text, HZ text, or the one its input is not (GB<->HZ decides as it
// reads).
enum class OutputText { Gb, Hz, GbOrHz };

// The text a run of `command` writes under `settings`.
OutputText outputTextOf(const RunSettings& settings, Command command);

struct CharsetOptions {
    std::string from; // empty: the bytes as they are (GB2312)
    std::string to;   // empty: GB2312
    bool dropUnmappable = false;
    OutputText output = OutputText::Gb; // the input's set is not HZ output's

    bool active() const { return !from.empty() || !to.empty(); }
};

// Empty when both sets can be used, or the usage error that names the first that cannot.
std::string checkCharsets(const CharsetOptions& options);

class CharsetFilter final : public RunFilter {
public:
    explicit CharsetFilter(CharsetOptions options) : options_(std::move(options)) {}

    // Without `from`, the input's start decides its set (recogniseSet): UTF-8 or UTF-16 is read
    // as with that `from`. The GB text is written in the input's set unless `to` says
    // otherwise (outputSet); HZ output is written as it is. `from` GB2312 reads the bytes as
    // they are, as without `from`, but never as another set. An input read in a set is read
    // through the input stage (inputStage) from the source input() returns.
    ByteSource& input(ByteSource& raw) override;
    ByteSink& output(ByteSink& raw) override;
    bool finish() override;
    // GB18030 when the input is read in a set other than GB2312 and the run writes GB text:
    // every character is handed on. HZ output and GB<->HZ get GB2312 bytes, and a character
    // GB2312 lacks stops the reading (or, with dropUnmappable, is left out).
    GbCharacters characters() const override;

    // The set the input was read in: `from`, the recognised one, or empty for GB2312 bytes.
    const std::string& inputSet() const { return from_; }
    // Why the input could not be read, when it was the character set.
    std::optional<std::string> failure(const std::string& inputName) const;
    // What to tell the user after the run (left-out characters, replacements, a hint), one
    // line each, without the program's name.
    std::vector<std::string> notes(const std::string& inputName,
                                   const std::string& outputName) const;

    // The input converted from its set piece by piece on the run's threads, when it is read in
    // a set.
    InputStage* inputStage() override;
    // The pieces of a parallel run converted to the output's set on the run's threads, when
    // the set is cut into pieces.
    const OutputStage* outputStage() const override;

private:
    class SinkStage final : public OutputStage {
    public:
        explicit SinkStage(const CharsetSink& sink) : sink_(sink) {}
        bool convert(std::string_view bytes, std::string& to) const override;
        void restart() const override { replaced_.store(0); }
        std::uint64_t replaced() const { return replaced_.load(); }

    private:
        const CharsetSink& sink_;
        mutable std::atomic<std::uint64_t> replaced_{0};
    };

    // Byte sequences written as the replacement, by the sink and the stage.
    std::uint64_t replaced() const;

    // The set the GB text is written in without `to`: the input's own, when the engine's bytes
    // are not already in it (GB18030's, or GB2312's in a set that holds them) and, for GB2312
    // bytes, it holds every GB2312 character; empty for the bytes as they are.
    std::string outputSet() const;
    // The set of the bytes the input is handed on in, by characters().
    const char* gbSetName() const;
    // Reads the input's first kRecognitionBytes into start_; false when the read failed.
    bool readStart(ByteSource& raw, bool& ended);

    CharsetOptions options_;
    std::string from_; // the set the input is read in; empty: GB2312 bytes
    RecognisedSet recognised_ = RecognisedSet::Gb2312;
    std::string start_; // the input's start read to recognise its set
    std::optional<pieces::ResumedSource> resumed_;
    std::optional<CharsetSource> source_;
    std::optional<HintSource> hint_;
    std::optional<CharsetSink> sink_;
    std::string sinkSet_; // the set sink_ writes
    std::optional<SinkStage> stage_;
};

} // namespace tesselin::charsets
