#include "engine/charsets/charset_sink.h"

#include <algorithm>
#include <new>

#include "engine/charsets/charset_name.h"
#include "engine/charsets/gb18030.h"
#include "engine/charsets/gb18030_text.h"
#include "engine/charsets/gb2312_text.h"
#include "engine/charsets/gb_walks.h"
#include "engine/scanner/byte_classes.h"

namespace tesselin::charsets {

namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kGb18030 = "GB18030";
constexpr const char* kFffd = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
constexpr std::size_t kFail = static_cast<std::size_t>(-1);

// All of `text` through `cd` into `out`; false when some of it would not convert.
bool convertAll(IconvHandle& cd, const std::string& text, std::string& out)
{
    out.resize(text.size() * 4 + 16);
    const char* in = text.data();
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const bool ok = cd.convert(in, inLeft, to, toLeft) != kFail && cd.finish(to, toLeft);
    out.resize(out.size() - toLeft);
    return ok;
}

// Every GB2312 character in UTF-8, as the tables read it.
std::string everyGb2312Character()
{
    std::string gb;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const auto l = static_cast<unsigned char>(lead), t = static_cast<unsigned char>(trail);
            if (charsets::isGb2312Pair(l, t)) gb += {static_cast<char>(l), static_cast<char>(t)};
        }
    }
    std::string all;
    charsets::gb2312ToUtf8(gb, all);
    return all;
}

// The length of the UTF-8 character at p (from its first byte).
std::size_t utf8Length(const char* p, std::size_t left)
{
    const auto b = static_cast<unsigned char>(p[0]);
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, left);
}

// `in` through `cd` appended to `out`. A character iconv refuses is skipped (`unit` says how
// many bytes it has) and `replacement` written for it; returns how many were.
std::uint64_t convertReplacing(IconvHandle& cd, const std::string& in, std::string& out,
                               std::size_t (*unit)(const char*, std::size_t),
                               const std::string& replacement, bool last)
{
    // UTF-8 takes three bytes for a two-byte GB2312 character; UTF-16 and UTF-32 may take
    // more, and the buffer grows for them.
    std::size_t written = out.size();
    out.resize(written + in.size() + in.size() / 2 + 16);
    const auto room = [&](std::size_t need) {
        if (out.size() - written < need) out.resize(out.size() * 2 + need);
    };
    const char* from = in.data();
    std::size_t fromLeft = in.size();
    std::uint64_t replaced = 0;
    while (fromLeft > 0) {
        char* to = out.data() + written;
        std::size_t toLeft = out.size() - written;
        const std::size_t r = cd.convert(from, fromLeft, to, toLeft);
        const int error = r == kFail ? errno : 0;
        written = out.size() - toLeft;
        if (r != kFail) break;
        if (error == E2BIG) {
            room(16);
            continue;
        }
        // EILSEQ, or EINVAL for a character cut by the very end.
        const std::size_t skip = unit(from, fromLeft);
        from += skip;
        fromLeft -= skip;
        room(replacement.size());
        out.replace(written, replacement.size(), replacement);
        written += replacement.size();
        ++replaced;
    }
    // At the end of the text, the set's closing shift if it has one.
    for (bool shifted = !last; !shifted;) {
        char* to = out.data() + written;
        std::size_t toLeft = out.size() - written;
        shifted = cd.finish(to, toLeft);
        const int error = shifted ? 0 : errno;
        written = out.size() - toLeft;
        if (!shifted && error != E2BIG) break;
        if (!shifted) room(16);
    }
    out.resize(written);
    return replaced;
}

// True when no byte of `text` is from 0x80, sixteen or more bytes at a time.
bool allAscii(std::string_view text)
{
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    return !byte_classes::anyIn(byte_classes::ByteClass::HighBit, from, from + text.size());
}

} // namespace

bool CharsetSink::writesGb2312(const std::string& name)
{
    // A suffix (//TRANSLIT, //IGNORE) would let iconv write '?' or nothing for a character
    // the set lacks: the set itself must hold them all, and the suffix is then of no use.
    const std::string set = withoutSuffix(name);
    if (holdsGb2312Bytes(set)) return IconvHandle(set, kUtf8).valid();
    IconvHandle cd(set, kUtf8);
    if (!cd.valid()) return false;
    static const std::string every = everyGb2312Character();
    std::string ignored;
    return convertAll(cd, every, ignored);
}

CharsetSink::CharsetSink(ByteSink& out, const std::string& to, PieceTuning tuning,
                         GbCharacters from)
    : out_(out), to_(withoutSuffix(to)), from_(from),
      cutBelow_(from == GbCharacters::Gb18030 ? 0x30 : 0x40), direct_(directSet(to_)),
      tuning_(tuning), cut_(tuning.cut && cutsAtAsciiBytes(to_)),
      gbIsItself_(holdsGb2312Bytes(to_)), toUtf8_(isUtf8(to_)),
      stream_(cut_ || toUtf8_ ? IconvHandle()
                              : IconvHandle(to_, from == GbCharacters::Gb18030 ? kGb18030 : kUtf8))
{
    std::string ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii.push_back(static_cast<char>(c));
    IconvHandle asciiCheck(to_, kUtf8);
    std::string converted;
    asciiIsItself_ = convertAll(asciiCheck, ascii, converted) && converted == ascii;
    IconvHandle fffd(to_, kUtf8);
    if (!convertAll(fffd, kFffd, replacement_)) replacement_ = "?";
    if (from == GbCharacters::Gb18030 && gbIsItself_ && !direct_) gbkCodes_.emplace();
}

CharsetSink::~CharsetSink() = default;

// GB2312 bytes are kept as they are in the sets that hold them, and written as UTF-8 by the
// tables otherwise; UTF-8 is encoded to any other set by iconv after. Neither step keeps state
// of its own, so the first is always cut.
CharsetSink::Piece CharsetSink::convertPiece(std::string gb, bool last, IconvHandle* stream) const
{
    Piece piece;
    if (asciiIsItself_ && stream == nullptr && allAscii(gb)) {
        piece.bytes = std::move(gb);
        return piece;
    }
    try {
        if (from_ == GbCharacters::Gb18030) {
            convertGb18030(gb, last, stream, piece);
            return piece;
        }
        if (gbIsItself_) {
            piece.replaced = charsets::gb2312Kept(gb, piece.bytes, replacement_);
            return piece;
        }
        std::string utf8;
        piece.replaced = charsets::gb2312ToUtf8(gb, toUtf8_ ? piece.bytes : utf8);
        if (toUtf8_) return piece;
        IconvHandle own;
        if (stream == nullptr) {
            own = IconvHandle(to_, kUtf8);
            stream = &own;
        }
        // Every GB2312 character has a form in the set: only U+FFFD may have none.
        convertReplacing(*stream, utf8, piece.bytes, utf8Length, replacement_, last);
    } catch (const std::bad_alloc&) {
        piece.bytes.clear();
        piece.failed = true;
    }
    return piece;
}

void CharsetSink::convertGb18030(const std::string& gb, bool last, IconvHandle* stream,
                                 Piece& piece) const
{
    if (direct_ == DirectSet::Utf8) {
        piece.replaced = charsets::gb18030ToUtf8(gb, piece.bytes);
    } else if (direct_ == DirectSet::Gb18030) {
        piece.replaced = charsets::gb18030Checked(gb, piece.bytes, replacement_);
    } else if (direct_ == DirectSet::Gb2312) {
        // Not iconv's GB2312, whose A1A4 and A1AA are other characters than the tables'.
        piece.replaced = charsets::gb18030AsGb2312(gb, piece.bytes, replacement_);
    } else {
        IconvHandle own;
        if (stream == nullptr) {
            own = IconvHandle(to_, kGb18030);
            stream = &own;
        }
        piece.replaced = gbkCodes_
                             ? writeGbk(gb, piece.bytes, *stream)
                             : convertReplacing(*stream, gb, piece.bytes,
                                                charsets::gb18030UnitBytes, replacement_, last);
    }
}

std::uint64_t CharsetSink::writeGbk(const std::string& gb, std::string& out, IconvHandle& cd) const
{
    const charsets::detail::Tables& t = charsets::detail::tables();
    const auto* const end = reinterpret_cast<const unsigned char*>(gb.data()) + gb.size();
    const auto* p = reinterpret_cast<const unsigned char*>(gb.data());
    const auto* kept = p;
    const auto append = [&](const unsigned char* to) {
        out.append(reinterpret_cast<const char*>(kept), static_cast<std::size_t>(to - kept));
    };
    std::uint64_t replaced = 0;
    std::string other;
    while ((p = charsets::detail::pastGb2312(t, p, end)) < end) {
        if (end - p >= 2 && gbkCodes_->same(p, cd)) {
            p += 2;
            continue;
        }
        append(p);
        const std::size_t unit = charsets::gb18030UnitBytes(reinterpret_cast<const char*>(p),
                                                            static_cast<std::size_t>(end - p));
        other.assign(reinterpret_cast<const char*>(p), unit);
        replaced +=
            convertReplacing(cd, other, out, charsets::gb18030UnitBytes, replacement_, false);
        p += unit;
        kept = p;
    }
    append(p);
    return replaced;
}

bool CharsetSink::convertStretch(std::string_view gb, std::string& to,
                                 std::uint64_t& replaced) const
{
    // HZ text, and GB text without a GB character, is the same in a set that keeps ASCII.
    if (asciiIsItself_ && allAscii(gb)) {
        to.append(gb);
        return true;
    }
    try {
        // A set of one step is appended straight to `to`, with no copy of the piece on the way:
        // each thread of a parallel run would keep the copies' memory.
        if (from_ == GbCharacters::Gb18030) {
            if (toUtf8_) {
                replaced += charsets::gb18030ToUtf8(gb, to);
                return true;
            }
            if (direct_ == DirectSet::Gb18030) {
                replaced += charsets::gb18030Checked(gb, to, replacement_);
                return true;
            }
        } else if (gbIsItself_) {
            replaced += charsets::gb2312Kept(gb, to, replacement_);
            return true;
        } else if (toUtf8_) {
            replaced += charsets::gb2312ToUtf8(gb, to);
            return true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    Piece piece = convertPiece(std::string(gb), false, nullptr);
    if (piece.failed) return false;
    to.append(piece.bytes);
    replaced += piece.replaced;
    return true;
}

bool CharsetSink::writePiece(std::string gb, bool last)
{
    if (failed_) return false;
    const Piece piece = convertPiece(std::move(gb), last, cut_ ? nullptr : &stream_);
    replaced_ += piece.replaced;
    if (piece.failed || !out_.write(piece.bytes.data(), piece.bytes.size())) failed_ = true;
    return !failed_;
}

bool CharsetSink::write(const char* data, std::size_t n)
{
    if (failed_) return false;
    held_.append(data, n);
    if (held_.size() < tuning_.pieceSize) return true;
    const auto cut = std::find_if(held_.rbegin(), held_.rend(), [this](char c) {
        return static_cast<unsigned char>(c) < cutBelow_;
    });
    if (cut == held_.rend()) return true; // no place to cut yet: gather more
    const auto at = static_cast<std::size_t>(held_.rend() - cut);
    // The piece keeps the buffer; only the part after the cut is copied.
    std::string piece = std::move(held_);
    held_.assign(piece, at);
    held_.reserve(tuning_.pieceSize + n);
    piece.resize(at);
    return writePiece(std::move(piece), false);
}

bool CharsetSink::finish()
{
    if (finished_) return !failed_;
    finished_ = true;
    if (!failed_) writePiece(std::move(held_), true);
    held_.clear();
    return !failed_;
}

} // namespace tesselin::charsets
