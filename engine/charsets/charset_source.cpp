#include "engine/charsets/charset_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/charsets/charset_name.h"
#include "engine/charsets/gb18030.h"

namespace tesselin::charsets {

namespace {

constexpr const char* kGb18030 = "GB18030";
constexpr std::size_t kFail = static_cast<std::size_t>(-1);

// Characters in GB2312 text that starts at a character: one per ASCII byte, one per pair.
std::uint64_t gbChars(const char* begin, const char* end)
{
    const auto high = static_cast<std::uint64_t>(
        std::count_if(begin, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    return static_cast<std::uint64_t>(end - begin) - high + high / 2;
}

} // namespace

bool CharsetSource::knowsCharset(const std::string& name)
{
    if (hasSuffix(name)) return false; // //IGNORE would ignore nothing: -c leaves things out
    return directSet(name).has_value() || IconvHandle(kGb18030, name).valid();
}

CharsetSource::CharsetSource(std::string from, bool dropUnmappable, bool cut)
    : from_(std::move(from)), dropUnmappable_(dropUnmappable), cut_(cut && cutsAtAsciiBytes(from_)),
      skipBom_(isUtf8(from_)), direct_(directSet(from_)),
      gbSuperset_(!direct_ && holdsGb2312Bytes(from_)), unitBytes_(codeUnitBytes(from_)),
      stream_(cut_ || direct_ || gbSuperset_ ? IconvHandle() : IconvHandle(kGb18030, from_))
{
}

CharsetSource::~CharsetSource() = default;

std::unique_ptr<InputStage::Piece> CharsetSource::newPiece() const
{
    return std::make_unique<Piece>();
}

std::size_t CharsetSource::lastCut(std::string_view raw) const
{
    // A byte below 0x30 is ASCII itself in a set that is cut, never part of another character.
    const auto last = std::find_if(raw.rbegin(), raw.rend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x30; });
    return static_cast<std::size_t>(raw.rend() - last);
}

void CharsetSource::convert(std::string_view raw, bool first, bool last,
                            InputStage::Piece& staged) const
{
    auto& piece = static_cast<Piece&>(staged);
    piece.drops.clear();
    piece.lineEnds = 0;
    piece.lastLineChars = 0;
    piece.fault.reset();
    piece.dropsCounted = 0;
    if (first && skipBom_ && raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3); // a byte-order mark is no character of the text
    convertPiece(raw, last, cut_ ? nullptr : &stream_, piece);
}

void CharsetSource::convertPiece(std::string_view text, bool last, IconvHandle* stream,
                                 Piece& piece) const
{
    try {
        if (direct_) {
            convertDirect(*direct_, text, last, piece, nullptr);
        } else if (gbSuperset_) {
            IconvHandle character(kGb18030, from_);
            convertDirect(charsets::DirectSet::Gb2312, text, last, piece, &character);
        } else {
            convertByIconv(text, last, stream, piece);
        }
        endAtEndOfInput(piece);
    } catch (const std::bad_alloc&) {
        piece.text.clear();
        piece.carry.clear();
        piece.drops.clear();
        piece.fault = InputFault{InputFault::Kind::NoMemory, {}, 0, {}};
    }
    piece.stops = piece.fault.has_value();
    countPositions(piece);
}

namespace {

// What the bytes of a GBK-like set at the start of `text` are, which begin no GB2312 character,
// by iconv: a character of one byte, or of a lead byte and one more, or bytes that begin none.
// Nothing when they are a GB2312 character after all, in GB18030: its two bytes are then in
// `pair`, and `taken` says how many of the text's it took.
std::optional<charsets::Stop> gbkCharacter(IconvHandle& cd, std::string_view text, char (&pair)[2],
                                           std::size_t& taken)
{
    using charsets::Snag;
    for (std::size_t n = 1; n <= 2 && n <= text.size(); ++n) {
        cd.reset();
        const char* in = text.data();
        std::size_t inLeft = n;
        unsigned char gb[8];
        char* to = reinterpret_cast<char*>(gb);
        std::size_t toLeft = sizeof gb;
        const std::size_t r = cd.convert(in, inLeft, to, toLeft);
        const int error = r == kFail ? errno : 0;
        if (r != kFail) {
            const std::size_t length = sizeof gb - toLeft;
            if (length == 2 && charsets::isGb2312Pair(gb[0], gb[1])) {
                std::memcpy(pair, gb, 2);
                taken = n;
                return std::nullopt;
            }
            return charsets::Stop{Snag::NoGb2312Form, n,
                                  charsets::decodeGb18030(gb, length).codePoint};
        }
        if (error != EINVAL) break;
        if (n == text.size()) return charsets::Stop{Snag::Incomplete, n, 0};
    }
    return charsets::Stop{Snag::Invalid, 1, 0};
}

} // namespace

bool CharsetSource::convertDirect(charsets::DirectSet set, std::string_view text, bool last,
                                  Piece& piece, IconvHandle* character) const
{
    using charsets::Snag;
    std::size_t written = piece.text.size();
    piece.text.resize(written + text.size()); // GB2312 is never longer than the text
    const auto done = [&](bool ok) {
        piece.text.resize(written);
        return ok;
    };
    while (!text.empty()) {
        const charsets::Converted c = charsets::toGb2312(set, text, piece.text.data() + written);
        text.remove_prefix(c.taken);
        written += c.written;
        if (!c.stop) break;
        charsets::Stop stop = *c.stop;
        if (character != nullptr) {
            // A GBK-like set: GB2312's bytes are its own, and iconv tells what the others are.
            std::size_t taken = 0;
            char pair[2];
            const auto other = gbkCharacter(*character, text, pair, taken);
            if (!other) {
                text.remove_prefix(taken);
                // One byte may have become two: room for them and for the rest.
                if (piece.text.size() < written + 2 + text.size())
                    piece.text.resize(written + 2 + text.size());
                std::memcpy(piece.text.data() + written, pair, 2);
                written += 2;
                continue;
            }
            stop = *other;
        }
        if (stop.snag == Snag::Incomplete && !last) { // a character cut by the read's end
            piece.carry.assign(text);
            break;
        }
        if (dropUnmappable_) {
            // Left out where it stood, as `iconv -c` leaves out both kinds.
            piece.drops.push_back({written, stop.snag != Snag::NoGb2312Form});
            text.remove_prefix(stop.length);
            continue;
        }
        InputFault fault;
        switch (stop.snag) {
        case Snag::NoGb2312Form:
            fault.kind = InputFault::Kind::NoGbForm;
            fault.codePoint = stop.codePoint;
            break;
        case Snag::Invalid:
            fault.kind = InputFault::Kind::Invalid;
            fault.bytes.assign(text.substr(0, stop.length));
            break;
        case Snag::Incomplete:
            fault.kind = InputFault::Kind::Incomplete;
            fault.bytes.assign(text);
            break;
        }
        piece.fault = fault;
        return done(false);
    }
    return done(true);
}

// The set to GB18030 by iconv, which holds every character, and from there by the tables.
void CharsetSource::convertByIconv(std::string_view text, bool last, IconvHandle* stream,
                                   Piece& piece) const
{
    IconvHandle own;
    if (stream == nullptr) {
        own = IconvHandle(kGb18030, from_);
        stream = &own;
    }
    // GB18030 is rarely longer than the text it comes from; a full buffer is drained and
    // used again.
    std::string gb18030(std::min<std::size_t>(text.size() * 2 + 16, std::size_t{1} << 16), '\0');
    const char* in = text.data();
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* out = gb18030.data();
        std::size_t outLeft = gb18030.size();
        const std::size_t r = stream->convert(in, inLeft, out, outLeft);
        const int error = r == kFail ? errno : 0;
        // Whole GB18030 characters, every one a character of the set.
        const std::string_view converted(gb18030.data(), gb18030.size() - outLeft);
        if (!convertDirect(charsets::DirectSet::Gb18030, converted, true, piece, nullptr)) return;
        if (r != kFail || error == E2BIG) continue;
        if (error == EINVAL && !last) { // a character cut by the read's end
            piece.carry.assign(in, inLeft);
            return;
        }
        const std::size_t unit = error == EINVAL ? inLeft : std::min(unitBytes_, inLeft);
        if (dropUnmappable_) {
            piece.drops.push_back({piece.text.size(), true});
            in += unit;
            inLeft -= unit;
            continue;
        }
        InputFault fault;
        fault.kind = error == EINVAL ? InputFault::Kind::Incomplete : InputFault::Kind::Invalid;
        fault.bytes.assign(in, unit);
        piece.fault = fault;
        return;
    }
}

void CharsetSource::countPositions(Piece& piece)
{
    // Where the piece ends, and where its fault stands, relative to its start.
    const auto advance = [&](std::size_t end) {
        const char* const begin = piece.text.data();
        const char* const stop = begin + end;
        const auto lineEnds = static_cast<std::uint64_t>(std::count(begin, stop, '\n'));
        const char* lineStart = begin;
        if (lineEnds > 0) {
            lineStart = static_cast<const char*>(::memrchr(begin, '\n', end)) + 1;
        }
        const auto from = static_cast<std::size_t>(lineStart - begin);
        const auto drops = static_cast<std::uint64_t>(
            std::count_if(piece.drops.begin(), piece.drops.end(),
                          [&](const Drop& d) { return d.at >= from && d.at <= end; }));
        return TextPosition{lineEnds, gbChars(lineStart, stop) + drops};
    };
    const TextPosition end = advance(piece.text.size());
    piece.lineEnds = end.line;
    piece.lastLineChars = end.column;
    if (piece.fault) piece.fault->at = end; // the fault stands just after the converted text
}

// The first 0x1A ends every input: the piece ends after it, and nothing left out or faulty
// after it counts.
void CharsetSource::endAtEndOfInput(Piece& piece)
{
    const auto* eof =
        static_cast<const char*>(std::memchr(piece.text.data(), 0x1A, piece.text.size()));
    if (eof == nullptr) return;
    const auto end = static_cast<std::size_t>(eof - piece.text.data()) + 1;
    piece.text.resize(end);
    piece.carry.clear();
    piece.fault.reset();
    piece.endsInput = true;
    // Something left out right after the 0x1A comes after it.
    while (!piece.drops.empty() && piece.drops.back().at >= end)
        piece.drops.pop_back();
}

void CharsetSource::countDrops(Piece& piece, std::size_t upTo)
{
    while (piece.dropsCounted < piece.drops.size() && piece.drops[piece.dropsCounted].at <= upTo) {
        ++(piece.drops[piece.dropsCounted].invalid ? droppedInvalid_ : dropped_);
        ++piece.dropsCounted;
    }
}

void CharsetSource::handedOn(InputStage::Piece& staged, std::size_t bytes)
{
    auto& piece = static_cast<Piece&>(staged);
    if (bytes < piece.text.size()) {
        if (bytes > 0) countDrops(piece, bytes - 1);
        return;
    }
    countDrops(piece, bytes);
    if (piece.fault) {
        InputFault fault = *piece.fault;
        fault.at.line = position_.line + piece.fault->at.line;
        fault.at.column =
            (piece.fault->at.line == 0 ? position_.column : 0) + piece.fault->at.column;
        fault_ = fault;
    }
    if (piece.lineEnds > 0) {
        position_.line += piece.lineEnds;
        position_.column = piece.lastLineChars;
    } else {
        position_.column += piece.lastLineChars;
    }
}

void CharsetSource::restart()
{
    position_ = TextPosition{};
    dropped_ = 0;
    droppedInvalid_ = 0;
    fault_.reset();
    if (stream_.valid()) stream_.reset();
}

} // namespace tesselin::charsets
