#include "engine/charsets/charset_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/charsets/charset_name.h"
#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb18030_text.h"
#include "engine/parallel/line_feeds.h"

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

CharsetSource::CharsetSource(std::string from, bool dropUnmappable, bool cut, GbCharacters target)
    : from_(std::move(from)), dropUnmappable_(dropUnmappable), target_(target),
      cut_(cut && cutsAtAsciiBytes(from_)), skipBom_(isUtf8(from_)), direct_(directSet(from_)),
      gbSuperset_(!direct_ && holdsGb2312Bytes(from_)), unitBytes_(codeUnitBytes(from_)),
      stream_(cut_ || direct_ || gbSuperset_ ? IconvHandle() : IconvHandle(kGb18030, from_))
{
    if (gbSuperset_) gbkCodes_.emplace();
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

// The character of a GBK-like set at the start of `text`, which begins no GB2312 character,
// by iconv to GB18030: its GB18030 bytes and how many of the text's it took, or where it stops,
// at bytes that begin no character or that the text ends inside.
struct OtherCharacter {
    std::optional<charsets::Stop> stop;
    unsigned char gb18030[8];
    std::size_t length = 0; // of gb18030
    std::size_t taken = 0;
};

OtherCharacter gbkCharacter(IconvHandle& cd, std::string_view text)
{
    using charsets::Snag;
    OtherCharacter c;
    for (std::size_t n = 1; n <= 2 && n <= text.size(); ++n) {
        cd.reset();
        const char* in = text.data();
        std::size_t inLeft = n;
        char* to = reinterpret_cast<char*>(c.gb18030);
        std::size_t toLeft = sizeof c.gb18030;
        const std::size_t r = cd.convert(in, inLeft, to, toLeft);
        const int error = r == kFail ? errno : 0;
        if (r != kFail) {
            c.length = sizeof c.gb18030 - toLeft;
            c.taken = n;
            return c;
        }
        if (error != EINVAL) break;
        if (n == text.size()) {
            c.stop = charsets::Stop{Snag::Incomplete, n, 0};
            return c;
        }
    }
    c.stop = charsets::Stop{Snag::Invalid, 1, 0};
    return c;
}

} // namespace

std::optional<charsets::Stop> CharsetSource::takeGbkCharacter(IconvHandle& character,
                                                              std::string_view& text, Piece& piece,
                                                              std::size_t& written) const
{
    const auto put = [&](const void* bytes, std::size_t n, std::size_t taken) {
        text.remove_prefix(taken);
        // One byte may have become two or four: room for them and for the rest.
        if (piece.text.size() < written + n + text.size())
            piece.text.resize(written + n + text.size());
        std::memcpy(piece.text.data() + written, bytes, n);
        written += n;
    };
    if (target_ == GbCharacters::Gb18030 && text.size() >= 2 &&
        gbkCodes_->same(reinterpret_cast<const unsigned char*>(text.data()), character)) {
        const char code[2] = {text[0], text[1]};
        put(code, 2, 2);
        return std::nullopt;
    }
    const OtherCharacter other = gbkCharacter(character, text);
    if (other.stop) return other.stop;
    if (target_ == GbCharacters::Gb18030 ||
        (other.length == 2 && charsets::isGb2312Pair(other.gb18030[0], other.gb18030[1]))) {
        put(other.gb18030, other.length, other.taken);
        return std::nullopt;
    }
    return charsets::Stop{charsets::Snag::NoGbForm, other.taken,
                          charsets::decodeGb18030(other.gb18030, other.length).codePoint};
}

bool CharsetSource::convertDirect(charsets::DirectSet set, std::string_view text, bool last,
                                  Piece& piece, IconvHandle* character) const
{
    using charsets::Snag;
    // GB2312 is never longer than the text; GB18030 from UTF-8 may be, and then grows.
    const bool toGb18030 = target_ == GbCharacters::Gb18030 && character == nullptr;
    std::size_t written = piece.text.size();
    const auto room = [&](std::size_t more) {
        if (piece.text.size() < written + more) piece.text.resize(written + more);
    };
    room(text.size() + (toGb18030 ? charsets::kGb18030MinRoom : 0));
    const auto done = [&](bool ok) {
        piece.text.resize(written);
        return ok;
    };
    while (!text.empty()) {
        // A GBK-like set is read as GB2312 and its other bytes by iconv, for either target.
        char* const out = piece.text.data() + written;
        const charsets::Converted c =
            toGb18030 ? charsets::toGb18030(set, text, out, piece.text.size() - written)
                      : charsets::toGb2312(set, text, out);
        text.remove_prefix(c.taken);
        written += c.written;
        if (!c.stop && !text.empty()) { // out of room: twice what is left is always enough
            room(2 * text.size() + charsets::kGb18030MinRoom);
            continue;
        }
        if (!c.stop) break;
        charsets::Stop stop = *c.stop;
        if (character != nullptr) {
            // A GBK-like set: GB2312's bytes are its own, and iconv tells what the others are.
            const std::optional<charsets::Stop> other =
                takeGbkCharacter(*character, text, piece, written);
            if (!other) continue;
            stop = *other;
        }
        if (stop.snag == Snag::Incomplete && !last) { // a character cut by the read's end
            piece.carry.assign(text);
            break;
        }
        if (dropUnmappable_) {
            // Left out where it stood, as `iconv -c` leaves out both kinds.
            piece.drops.push_back({written, stop.snag != Snag::NoGbForm});
            text.remove_prefix(stop.length);
            continue;
        }
        InputFault fault;
        switch (stop.snag) {
        case Snag::NoGbForm:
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
        if (target_ == GbCharacters::Gb18030) {
            piece.text.append(converted);
        } else if (!convertDirect(charsets::DirectSet::Gb18030, converted, true, piece, nullptr)) {
            return;
        }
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

void CharsetSource::countPositions(Piece& piece) const
{
    // Where the piece ends, and where its fault stands, relative to its start.
    const auto advance = [&](std::size_t end) {
        const char* const begin = piece.text.data();
        const char* const stop = begin + end;
        const auto lineEnds =
            static_cast<std::uint64_t>(pieces::countLineFeeds(std::string_view(begin, end)));
        const char* lineStart = begin;
        if (lineEnds > 0) {
            lineStart = static_cast<const char*>(::memrchr(begin, '\n', end)) + 1;
        }
        const auto from = static_cast<std::size_t>(lineStart - begin);
        const auto drops = static_cast<std::uint64_t>(
            std::count_if(piece.drops.begin(), piece.drops.end(),
                          [&](const Drop& d) { return d.at >= from && d.at <= end; }));
        const std::uint64_t chars = target_ == GbCharacters::Gb18030
                                        ? charsets::gb18030Characters(lineStart, stop)
                                        : gbChars(lineStart, stop);
        return TextPosition{lineEnds, chars + drops};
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
