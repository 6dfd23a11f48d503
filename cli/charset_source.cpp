#include "cli/charset_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cli/charset_name.h"
#include "cli/gb2312_table.h"

namespace tesselin::cli {

namespace {

constexpr const char* kGb2312 = "GB2312";
constexpr std::size_t kFail = static_cast<std::size_t>(-1);

// Characters in GB2312 text that starts at a character: one per ASCII byte, one per pair.
std::uint64_t gbChars(const char* begin, const char* end)
{
    const auto high = static_cast<std::uint64_t>(
        std::count_if(begin, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    return static_cast<std::uint64_t>(end - begin) - high + high / 2;
}

// The first character of `bytes` in a fresh conversion to UTF-32: its code point and length,
// or nothing when the bytes are no character of the set.
std::optional<std::pair<char32_t, std::size_t>> firstCharacter(const std::string& from,
                                                               const char* bytes, std::size_t n)
{
    IconvHandle toUnicode("UTF-32BE", from);
    if (!toUnicode.valid()) return std::nullopt;
    unsigned char word[4];
    char* out = reinterpret_cast<char*>(word);
    std::size_t outLeft = sizeof word;
    const char* in = bytes;
    std::size_t inLeft = n;
    toUnicode.convert(in, inLeft, out, outLeft);
    if (outLeft != 0 || in == bytes) return std::nullopt;
    const char32_t cp = (char32_t{word[0]} << 24) | (char32_t{word[1]} << 16) |
                        (char32_t{word[2]} << 8) | char32_t{word[3]};
    return std::pair{cp, static_cast<std::size_t>(in - bytes)};
}

} // namespace

bool CharsetSource::knowsCharset(const std::string& name)
{
    return IconvHandle(kGb2312, name).valid();
}

CharsetSource::CharsetSource(ByteSource& raw, std::string from, bool dropUnmappable,
                             PieceTuning tuning)
    : raw_(raw), from_(std::move(from)), dropUnmappable_(dropUnmappable), tuning_(tuning),
      cut_(tuning.cut && cutsAtAsciiBytes(from_)), skipBom_(isUtf8(from_)),
      table_(cut_ && tuning.table && isUtf8(from_) ? &Gb2312Table::get() : nullptr),
      stream_(cut_ ? IconvHandle() : IconvHandle(kGb2312, from_)), tasks_(cut_ ? tuning.threads : 1)
{
}

CharsetSource::~CharsetSource() = default;

CharsetSource::Piece CharsetSource::convertPiece(const std::string& text, bool last,
                                                 IconvHandle* stream) const
{
    Piece piece;
    try {
        if (table_ != nullptr && stream == nullptr && table_->fromUtf8(text, piece.gb)) {
            // ASCII and characters GB2312 has, to the end: the table did it as iconv would.
        } else {
            convertByIconv(text, last, stream, piece);
        }
    } catch (const std::bad_alloc&) {
        piece.gb.clear();
        piece.fault = InputFault{InputFault::Kind::NoMemory, {}, 0, {}};
    }
    countPositions(piece);
    return piece;
}

void CharsetSource::convertByIconv(const std::string& text, bool last, IconvHandle* stream,
                                   Piece& piece) const
{
    {
        IconvHandle own;
        if (stream == nullptr) {
            own = IconvHandle(kGb2312, from_);
            stream = &own;
        }
        // GB2312 is rarely longer than the text it comes from (two bytes for a one-byte
        // Latin letter); the buffer grows when it is.
        piece.gb.resize(text.size() + text.size() / 4 + 16);
        const char* in = text.data();
        std::size_t inLeft = text.size();
        std::size_t written = 0;
        while (inLeft > 0) {
            char* out = piece.gb.data() + written;
            std::size_t outLeft = piece.gb.size() - written;
            const std::size_t r = stream->convert(in, inLeft, out, outLeft);
            const int error = r == kFail ? errno : 0;
            written = piece.gb.size() - outLeft;
            if (r != kFail) break;
            if (error == E2BIG) {
                piece.gb.resize(piece.gb.size() * 2);
                continue;
            }
            if (error == EINVAL && !last) { // a character cut by the read's end
                piece.carry = std::string(in, in + inLeft);
                break;
            }
            InputFault fault;
            if (error == EINVAL) {
                fault.kind = InputFault::Kind::Incomplete;
                fault.bytes = std::string(in, in + inLeft);
            } else if (const auto ch = firstCharacter(from_, in, inLeft)) {
                if (dropUnmappable_) {
                    piece.drops.push_back(written);
                    in += ch->second;
                    inLeft -= ch->second;
                    continue;
                }
                fault.kind = InputFault::Kind::NoGbForm;
                fault.codePoint = ch->first;
            } else {
                fault.kind = InputFault::Kind::Invalid;
                fault.bytes = std::string(1, *in);
            }
            piece.fault = fault;
            break;
        }
        piece.gb.resize(written);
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
                          [&](std::size_t at) { return at >= from && at <= end; }));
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
    while (dropsCounted_ < current_.drops.size() && current_.drops[dropsCounted_] <= upTo) {
        ++dropsCounted_;
        ++dropped_;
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
    fault_.reset();
    if (stream_.valid()) stream_.reset();
    return raw_.rewind();
}

} // namespace tesselin::cli
