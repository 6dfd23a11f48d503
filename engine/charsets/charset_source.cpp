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

CharsetSource::CharsetSource(ByteSource& raw, std::string from, bool dropUnmappable,
                             PieceTuning tuning)
    : raw_(raw), from_(std::move(from)), dropUnmappable_(dropUnmappable), tuning_(tuning),
      cut_(tuning.cut && cutsAtAsciiBytes(from_)), skipBom_(isUtf8(from_)),
      direct_(directSet(from_)), gbSuperset_(!direct_ && holdsGb2312Bytes(from_)),
      unitBytes_(codeUnitBytes(from_)),
      stream_(cut_ || direct_ || gbSuperset_ ? IconvHandle() : IconvHandle(kGb18030, from_)),
      tasks_(cut_ ? tuning.threads : 1)
{
}

CharsetSource::~CharsetSource() = default;

CharsetSource::Piece CharsetSource::convertPiece(const std::string& text, bool last,
                                                 IconvHandle* stream) const
{
    Piece piece;
    try {
        if (direct_) {
            convertDirect(*direct_, text, last, piece, nullptr);
        } else if (gbSuperset_) {
            IconvHandle character(kGb18030, from_);
            convertDirect(charsets::DirectSet::Gb2312, text, last, piece, &character);
        } else {
            convertByIconv(text, last, stream, piece);
        }
    } catch (const std::bad_alloc&) {
        piece.gb.clear();
        piece.drops.clear();
        piece.fault = InputFault{InputFault::Kind::NoMemory, {}, 0, {}};
    }
    countPositions(piece);
    return piece;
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
    std::size_t written = piece.gb.size();
    piece.gb.resize(written + text.size()); // GB2312 is never longer than the text
    const auto done = [&](bool ok) {
        piece.gb.resize(written);
        return ok;
    };
    while (!text.empty()) {
        const charsets::Converted c = charsets::toGb2312(set, text, piece.gb.data() + written);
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
                if (piece.gb.size() < written + 2 + text.size())
                    piece.gb.resize(written + 2 + text.size());
                std::memcpy(piece.gb.data() + written, pair, 2);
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
void CharsetSource::convertByIconv(const std::string& text, bool last, IconvHandle* stream,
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
            piece.drops.push_back({piece.gb.size(), true});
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
        const char* const begin = piece.gb.data();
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
    const TextPosition end = advance(piece.gb.size());
    piece.lineEnds = end.line;
    piece.lastLineChars = end.column;
    if (piece.fault) piece.fault->at = end; // the fault stands just after the converted text
}

// Reads raw bytes and starts pieces while there is room; false when the raw source failed.
bool CharsetSource::startPieces()
{
    while (!rawEnded_ && tasks_.hasRoom()) {
        // Read a piece's worth; a set that is cut needs a byte below 0x30 to cut after.
        std::size_t cutAt = std::string::npos;
        // A stream's piece holds new bytes: what a character cut off is not enough by itself.
        for (bool fresh = false;; fresh = true) {
            // The first piece is long enough to tell a byte-order mark.
            const bool enough =
                unread_.size() >= tuning_.pieceSize && (!atStart_ || unread_.size() >= 3);
            if (enough && !cut_ && fresh) break;
            if (enough && cut_) {
                const auto last = std::find_if(unread_.rbegin(), unread_.rend(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x30;
                });
                if (last != unread_.rend()) {
                    cutAt = static_cast<std::size_t>(unread_.rend() - last);
                    break;
                }
            }
            const std::size_t have = unread_.size();
            // Up to a piece; past it (no byte to cut after yet) the buffer doubles.
            const std::size_t want = have < tuning_.pieceSize ? tuning_.pieceSize - have : have;
            unread_.resize(have + want);
            const long got = raw_.read(unread_.data() + have, want);
            unread_.resize(have + static_cast<std::size_t>(std::max(got, 0L)));
            if (got < 0) {
                rawEnded_ = true;
                Piece failed;
                failed.readFailed = true;
                tasks_.start([failed] { return failed; });
                return false;
            }
            if (got == 0) {
                rawEnded_ = true;
                break;
            }
        }
        if (atStart_ && skipBom_ && unread_.starts_with("\xEF\xBB\xBF")) {
            unread_.erase(0, 3); // a byte-order mark is no character of the text
            if (cutAt != std::string::npos) cutAt -= 3; // after a byte below 0x30: past the mark
        }
        atStart_ = false;
        std::string text;
        if (cutAt == std::string::npos || rawEnded_) {
            text = std::move(unread_);
            unread_.clear();
        } else {
            // The piece keeps the buffer; only the part after the cut (under a line) is copied.
            text = std::move(unread_);
            unread_.assign(text, cutAt);
            unread_.reserve(tuning_.pieceSize + 1);
            text.resize(cutAt);
        }
        const bool last = rawEnded_;
        if (!cut_) {
            // One stream: the piece runs now, and a character it cut off starts the next one.
            Piece piece = convertPiece(text, last, &stream_);
            unread_.insert(0, piece.carry);
            tasks_.start([p = std::move(piece)]() mutable { return std::move(p); });
        } else {
            tasks_.start(
                [this, t = std::move(text), last] { return convertPiece(t, last, nullptr); });
        }
    }
    return true;
}

// Makes the oldest piece the current one; false at the end of the input.
bool CharsetSource::takePiece()
{
    if (haveCurrent_) {
        countDrops(current_.gb.size());
        if (current_.lineEnds > 0) {
            position_.line += current_.lineEnds;
            position_.column = current_.lastLineChars;
        } else {
            position_.column += current_.lastLineChars;
        }
    }
    startPieces();
    auto next = tasks_.takeOldest();
    haveCurrent_ = next.has_value();
    if (!haveCurrent_) return false;
    current_ = std::move(*next);
    delivered_ = 0;
    dropsCounted_ = 0;
    startPieces(); // the next pieces convert while this one is read
    return true;
}

void CharsetSource::countDrops(std::size_t upTo)
{
    while (dropsCounted_ < current_.drops.size() && current_.drops[dropsCounted_].at <= upTo) {
        ++(current_.drops[dropsCounted_].invalid ? droppedInvalid_ : dropped_);
        ++dropsCounted_;
    }
}

long CharsetSource::read(char* buf, std::size_t cap)
{
    if (fault_) return -1;
    while (!haveCurrent_ || delivered_ == current_.gb.size()) {
        if (haveCurrent_ && current_.readFailed) return -1;
        if (haveCurrent_ && current_.fault) {
            InputFault fault = *current_.fault;
            fault.at.line = position_.line + current_.fault->at.line;
            fault.at.column =
                (current_.fault->at.line == 0 ? position_.column : 0) + current_.fault->at.column;
            fault_ = fault;
            return -1;
        }
        if (!takePiece()) return 0;
        if (current_.readFailed) return -1;
    }
    const std::size_t n = std::min(cap, current_.gb.size() - delivered_);
    std::memcpy(buf, current_.gb.data() + delivered_, n);
    delivered_ += n;
    countDrops(delivered_ - 1);
    return static_cast<long>(n);
}

bool CharsetSource::rewind()
{
    tasks_.clear();
    unread_.clear();
    rawEnded_ = false;
    atStart_ = true;
    current_ = Piece{};
    haveCurrent_ = false;
    delivered_ = 0;
    dropsCounted_ = 0;
    position_ = TextPosition{};
    dropped_ = 0;
    droppedInvalid_ = 0;
    fault_.reset();
    if (stream_.valid()) stream_.reset();
    return raw_.rewind();
}

} // namespace tesselin::charsets
