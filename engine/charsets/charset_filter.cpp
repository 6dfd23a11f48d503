#include "engine/charsets/charset_filter.h"

#include <algorithm>
#include <cstdio>

#include "engine/charsets/charset_name.h"
#include "engine/charsets/iconv_handle.h"

namespace tesselin::charsets {

namespace {

std::string utf8Of(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string hexBytes(const std::string& bytes)
{
    std::string s;
    for (const char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", s.empty() ? "" : " ",
                      static_cast<unsigned char>(c));
        s += hex;
    }
    return s;
}

std::string counted(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

OutputText outputTextOf(const RunSettings& settings, Command command)
{
    if (command == Command::Convert) return OutputText::GbOrHz;
    return settings.outputEncoding == OutputEncoding::Gb ? OutputText::Gb : OutputText::Hz;
}

std::string checkCharsets(const CharsetOptions& options)
{
    if (options.from.find("//") != std::string::npos) {
        return "character set '" + options.from +
               "' takes no //IGNORE or //TRANSLIT (-c leaves out what cannot be read)";
    }
    if (!options.from.empty() && !CharsetSource::knowsCharset(options.from)) {
        return "unknown character set '" + options.from + "' (see iconv --list)";
    }
    if (!options.to.empty() && !CharsetSink::writesGb2312(options.to)) {
        return "character set '" + options.to +
               "' is unknown or cannot write every GB2312 character (see iconv --list)";
    }
    return {};
}

bool CharsetFilter::readStart(ByteSource& raw, bool& ended)
{
    start_.resize(kRecognitionBytes);
    std::size_t have = 0;
    ended = false;
    while (have < start_.size()) {
        const long n = raw.read(start_.data() + have, start_.size() - have);
        if (n < 0) return false;
        if (n == 0) {
            ended = true;
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    start_.resize(have);
    return true;
}

ByteSource& CharsetFilter::input(ByteSource& raw)
{
    recognised_ = RecognisedSet::Gb2312;
    source_.reset();
    // GB2312 named is the bytes as they are, whatever the input's start looks like.
    if (directSet(options_.from) == DirectSet::Gb2312) {
        from_.clear();
        return hint_.emplace(raw);
    }
    from_ = options_.from;
    ByteSource* base = &raw;
    if (from_.empty()) {
        bool ended = false;
        // A failed read fails the run: the source is read again as it is, to fail as it did.
        if (readStart(raw, ended)) {
            // A source read by offset goes back to its start; one read in order hands on the
            // bytes read, then the rest, and leaves its rewinds to the run (a spooled pipe has
            // only one).
            if (raw.positional() == nullptr || !raw.rewind())
                base = &resumed_.emplace(start_, raw, ended);
            recognised_ = recogniseSet(start_, ended);
            from_ = recognisedName(recognised_);
        }
        if (from_.empty()) return hint_.emplace(*base);
    }
    source_.emplace(from_, options_.dropUnmappable, true, characters());
    return *base;
}

GbCharacters CharsetFilter::characters() const
{
    // HZ holds only GB2312, and GB<->HZ may write HZ: both read GB2312's characters alone.
    return !from_.empty() && options_.output == OutputText::Gb ? GbCharacters::Gb18030
                                                               : GbCharacters::Gb2312;
}

std::string CharsetFilter::outputSet() const
{
    // GB18030 bytes are written in the input's set (they are already GB18030's own), or kept as
    // they are where iconv cannot write that set.
    if (characters() == GbCharacters::Gb18030) {
        if (directSet(from_) == DirectSet::Gb18030) return {};
        return isUtf8(from_) || IconvHandle(from_, "GB18030").valid() ? from_ : std::string();
    }
    // The engine's GB2312 bytes are already GBK's and GB18030's; a set that cannot hold every
    // GB2312 character (Big5) is not written, so that no character of the output is lost.
    if (options_.output == OutputText::Hz || from_.empty() || holdsGb2312Bytes(from_)) return {};
    // HZ written through the set must stay the same bytes: UTF-8 keeps ASCII as it is.
    if (options_.output == OutputText::GbOrHz && !isUtf8(from_)) return {};
    if (recognised_ == RecognisedSet::Gb2312 && !CharsetSink::writesGb2312(from_)) return {};
    return from_;
}

ByteSink& CharsetFilter::output(ByteSink& raw)
{
    const std::string to = options_.to.empty() ? outputSet() : options_.to;
    if (to.empty()) return raw;
    stage_.reset();
    sinkSet_ = withoutSuffix(to);
    CharsetSink& sink = sink_.emplace(raw, to, PieceTuning{}, characters());
    if (sink.cutsPieces()) stage_.emplace(sink);
    return sink;
}

InputStage* CharsetFilter::inputStage()
{
    return source_ ? &*source_ : nullptr;
}

const OutputStage* CharsetFilter::outputStage() const
{
    return stage_ ? &*stage_ : nullptr;
}

const char* CharsetFilter::gbSetName() const
{
    return characters() == GbCharacters::Gb18030 ? "GB18030" : "GB2312";
}

bool CharsetFilter::SinkStage::convert(std::string_view bytes, std::string& to) const
{
    std::uint64_t replaced = 0;
    if (!sink_.convertStretch(bytes, to, replaced)) return false;
    replaced_ += replaced;
    return true;
}

std::uint64_t CharsetFilter::replaced() const
{
    return (sink_ ? sink_->replaced() : 0) + (stage_ ? stage_->replaced() : 0);
}

bool CharsetFilter::finish()
{
    return !sink_ || sink_->finish();
}

std::optional<std::string> CharsetFilter::failure(const std::string& inputName) const
{
    if (!source_ || !source_->fault()) return std::nullopt;
    const InputFault& f = *source_->fault();
    const std::string where =
        inputName + ":" + std::to_string(f.at.line) + ":" + std::to_string(f.at.column + 1) + ": ";
    const std::string& set = from_;
    // An input read in the set its start showed may be GB2312 after all.
    const std::string forcing = options_.from.empty()
                                    ? " (its start was read as " + set + "; use -f GB2312)"
                                    : std::string();
    switch (f.kind) {
    case InputFault::Kind::NoGbForm: {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(f.codePoint));
        return where + code + " (" + utf8Of(f.codePoint) + ") has no " + gbSetName() + " form" +
               forcing;
    }
    case InputFault::Kind::Invalid:
        return where + "invalid " + set + " byte sequence at " + hexBytes(f.bytes) + forcing;
    case InputFault::Kind::Incomplete:
        return where + "the input ends inside a " + set + " character (" + hexBytes(f.bytes) + ")" +
               forcing;
    case InputFault::Kind::NoMemory:
        break;
    }
    return inputName + ": out of memory";
}

std::vector<std::string> CharsetFilter::notes(const std::string& inputName,
                                              const std::string& outputName) const
{
    std::vector<std::string> lines;
    if (source_ && source_->dropped() > 0) {
        lines.push_back(inputName + ": " + counted(source_->dropped(), "character", "characters") +
                        " with no " + gbSetName() + " form left out");
    }
    if (source_ && source_->droppedInvalid() > 0) {
        const std::string invalid = "invalid " + from_ + " byte sequence";
        lines.push_back(
            inputName + ": " +
            counted(source_->droppedInvalid(), invalid.c_str(), (invalid + "s").c_str()) +
            " left out");
    }
    if (sink_ && replaced() > 0) {
        const std::string replacement = sink_->replacesWithFffd() ? "U+FFFD" : "'?'";
        if (characters() == GbCharacters::Gb18030) {
            lines.push_back(outputName + ": " + counted(replaced(), "character", "characters") +
                            " with no " + sinkSet_ + " form written as " + replacement);
        } else {
            lines.push_back(
                outputName + ": " +
                counted(replaced(), "byte sequence that is", "byte sequences that are") +
                " no GB2312 character written as " + replacement);
        }
    }
    if (hint_) {
        switch (hint_->hint()) {
        case CharsetHint::Utf8:
            lines.push_back(inputName +
                            " looks like UTF-8 text; it was read as GB2312 (use -f UTF-8)");
            break;
        case CharsetHint::GbkLeadBytes:
            lines.push_back(inputName + " holds GBK or GB18030 lead bytes (0x81-0xA0); it was "
                                        "read as GB2312 (use -f GB18030)");
            break;
        case CharsetHint::None:
            break;
        }
    }
    return lines;
}

} // namespace tesselin::charsets
