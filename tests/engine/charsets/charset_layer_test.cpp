// The character-set layer of both front ends: the input converted to GB2312 as it streams, the GB
// output converted to another set, and the hint about an input that is not GB2312. Every case
// runs over many read sizes, piece sizes and thread counts (the input's pieces converting ahead
// on a run's own threads), and with the text cut into pieces and as one stream: all must give
// the same bytes and the same fault.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/charsets/charset_filter.h"
#include "engine/charsets/charset_hint.h"
#include "engine/charsets/charset_name.h"
#include "engine/charsets/charset_sink.h"
#include "engine/charsets/charset_source.h"
#include "tests/engine/charsets/charset_reads.h"
#include "tests/engine/read_sizes.h"

namespace tesselin::charsets {
namespace {

using Kind = InputFault::Kind;

// One row runs through every way of reading, and the expected values hold for all of them: neither
// thread count nor read size may change a result. A row without a fault leaves `at`, `codePoint`
// and `bytes` as placeholders that are not compared.
struct SourceCase {
    const char* name;
    const char* from;
    std::string input;
    // Stands for -c: what cannot be converted is left out and counted instead of ending the text,
    // so the rows that set it expect no fault.
    bool drop;
    std::string gb; // what is handed on (before a fault, if any)
    // The kind decides which later field is filled: NoGbForm comes with a code point and no bytes,
    // Invalid and Incomplete with the bytes and code point 0.
    std::optional<Kind> fault;
    // Lines count from 1, columns from 0 in characters, not bytes. In "ab\r\nx中們z" the fault is at
    // {2, 2}: x and 中 stand before it, though they take four bytes in UTF-8.
    TextPosition at; // line, characters before the fault on its line
    char32_t codePoint;
    // Holds just the bytes of the broken sequence. For E4 B8 followed by "A" that is E4 B8: the
    // ASCII byte which shows the break is not part of it.
    std::string bytes;
    // Counts valid characters without a GB2312 form, by character: 們, € and the emoji make 3,
    // though they are ten bytes of UTF-8.
    std::uint64_t dropped;
    // A sequence that starts well and breaks off counts once, as E4 B8 does; ED A0 80 counts three
    // times, because A0 cannot follow ED and so no byte joins another.
    std::uint64_t droppedInvalid = 0; // with drop: byte sequences that are no character
};

const std::string kZhongGb = "\xD6\xD0";           // 中
// All three bytes are 0xA1 or above, so none lies in the range 0x81-0xA0 that marks GBK lead
// bytes. The hint cases depend on this.
const std::string kZhongUtf8 = "\xE4\xB8\xAD";     // 中
// A well-formed character, so it must be reported as having no GB form, not as invalid. In GBK it
// is the pair 82 83.
const std::string kMenUtf8 = "\xE5\x80\x91";       // 們, U+5011, not in GB2312
const std::string kEuroUtf8 = "\xE2\x82\xAC";      // €, U+20AC
// Lies above U+FFFF and takes four bytes in both UTF-8 and GB18030, so it tests the longest
// sequences and a code point that needs more than 16 bits.
const std::string kSmileUtf8 = "\xF0\x9F\x98\x80"; // U+1F600

TEST(CharsetSource, ConvertsToGb2312AndStopsWhereTheTextHasNoGbForm)
{
    // Some literals are split, as in "\x80" "b", because a hex escape takes in all hex digits that
    // follow and would swallow the b. The UTF-16 inputs pass an explicit length, since their zero
    // bytes would otherwise end the string early.
    const std::vector<SourceCase> cases = {
        {"utf8 in GB2312",
         "UTF-8",
         "a " + kZhongUtf8 + "\r\nb\n",
         false,
         "a " + kZhongGb + "\r\nb\n",
         {},
         {},
         0,
         "",
         0},
        {"utf8 byte-order mark",
         "UTF-8",
         "\xEF\xBB\xBF" + kZhongUtf8,
         false,
         kZhongGb,
         {},
         {},
         0,
         "",
         0},
        {"utf8 byte-order mark, then lines",
         "UTF-8",
         "\xEF\xBB\xBF"
         "a\nb " +
             kMenUtf8,
         false,
         "a\nb ",
         Kind::NoGbForm,
         {2, 2},
         0x5011,
         "",
         0},
        {"utf8 outside GB2312, line 2",
         "UTF-8",
         "ab\r\nx" + kZhongUtf8 + kMenUtf8 + "z",
         false,
         "ab\r\nx" + kZhongGb,
         Kind::NoGbForm,
         {2, 2},
         0x5011,
         "",
         0},
        {"utf8 euro at the start",
         "UTF-8",
         kEuroUtf8,
         false,
         "",
         Kind::NoGbForm,
         {1, 0},
         0x20AC,
         "",
         0},
        {"utf8 emoji after lines",
         "UTF-8",
         "\n\n\t" + kSmileUtf8,
         false,
         "\n\n\t",
         Kind::NoGbForm,
         {3, 1},
         0x1F600,
         "",
         0},
        {"utf8 -c leaves them out",
         "UTF-8",
         "a" + kMenUtf8 + "b" + kEuroUtf8 + kSmileUtf8 + "\nc",
         true,
         "ab\nc",
         {},
         {},
         0,
         "",
         3},
        {"utf8 -c counts left-out characters in columns",
         "UTF-8",
         kMenUtf8 + kMenUtf8 + "a\n\n" + kEuroUtf8 + "\xE4\xB8",
         false,
         "",
         Kind::NoGbForm,
         {1, 0},
         0x5011,
         "",
         0},
        {"utf8 -c leaves out invalid sequences and keeps what follows",
         "UTF-8",
         kMenUtf8 + "a\xFF" + "b\xE4\xB8" + "c\xED\xA0\x80" + kZhongUtf8 + "\xC0\xAF\n",
         true,
         "abc" + kZhongGb + "\n",
         {},
         {},
         0,
         "",
         1,
         7}, // FF, E4 B8, ED, A0, 80 (no surrogate), C0, AF (no overlong form)
        {"utf8 -c leaves out a character cut by the end",
         "UTF-8",
         "a\xE4\xB8",
         true,
         "a",
         {},
         {},
         0,
         "",
         0,
         1},
        {"utf8 marks of modern text as GB18030 has them",
         "UTF-8",
         "\xE2\x80\x94\xC2\xB7",
         false,
         "\xA1\xAA\xA1\xA4",
         {},
         {},
         0,
         "",
         0},
        {"utf8 horizontal bar is no GB2312 character",
         "UTF-8",
         "\xE2\x80\x95",
         false,
         "",
         Kind::NoGbForm,
         {1, 0},
         0x2015,
         "",
         0},
        {"utf8 katakana middle dot is no GB2312 character",
         "UTF-8",
         "a\xE3\x83\xBB",
         false,
         "a",
         Kind::NoGbForm,
         {1, 1},
         0x30FB,
         "",
         0},
        {"utf8 invalid byte inside",
         "UTF-8",
         "ab\n" + kZhongUtf8 + "\xFF" + "cd",
         false,
         "ab\n" + kZhongGb,
         Kind::Invalid,
         {2, 1},
         0,
         "\xFF",
         0},
        {"utf8 sequence cut by ASCII",
         "UTF-8",
         kZhongUtf8 + "\xE4\xB8" + "A",
         false,
         kZhongGb,
         Kind::Invalid,
         {1, 1},
         0,
         "\xE4\xB8",
         0},
        {"utf8 sequence cut by the end",
         "UTF-8",
         "x\n" + kZhongUtf8 + "\xE4\xB8",
         false,
         "x\n" + kZhongGb,
         Kind::Incomplete,
         {2, 1},
         0,
         "\xE4\xB8",
         0},
        {"gbk in GB2312",
         "GBK",
         "\xD6\xD0\xCE\xC4\n",
         false,
         "\xD6\xD0\xCE\xC4\n",
         {},
         {},
         0,
         "",
         0},
        {"gbk outside GB2312",
         "GBK",
         "\xD6\xD0\xE9\x46",
         false,
         kZhongGb,
         Kind::NoGbForm,
         {1, 1},
         0x9555,
         "",
         0},
        {"gbk lead byte 0x82 outside GB2312",
         "GBK",
         "x\x82\x83",
         false,
         "x",
         Kind::NoGbForm,
         {1, 1},
         0x5011,
         "",
         0},
        {"gbk -c leaves out an invalid byte",
         "GBK",
         "a\xFF" + kZhongGb +
             "\xFF"
             "b",
         true,
         "a" + kZhongGb + "b",
         {},
         {},
         0,
         "",
         0,
         2},
        {"gbk invalid byte", "GBK", "a\n\xFF", false, "a\n", Kind::Invalid, {2, 0}, 0, "\xFF", 0},
        {"gbk euro byte",
         "GBK",
         "a\x80"
         "b",
         false,
         "a",
         Kind::NoGbForm,
         {1, 1},
         0x20AC,
         "",
         0},
        {"gbk -c leaves out the euro byte and keeps what follows",
         "CP936",
         "a\x80\x81\x40"
         "b\x81\x30",
         true,
         "ab0",
         {},
         {},
         0,
         "",
         2,
         1},
        {"gbk marks are GB2312 bytes",
         "GBK",
         "\xA1\xAA\xA1\xA4",
         false,
         "\xA1\xAA\xA1\xA4",
         {},
         {},
         0,
         "",
         0},
        {"gbk lead byte cut by the end",
         "GBK",
         "ab\xD6",
         false,
         "ab",
         Kind::Incomplete,
         {1, 2},
         0,
         "\xD6",
         0},
        {"gb18030 four bytes outside GB2312",
         "GB18030",
         "a\n\x94\x39\xFC\x36",
         false,
         "a\n",
         Kind::NoGbForm,
         {2, 0},
         0x1F600,
         "",
         0},
        {"gb18030 -c",
         "GB18030",
         "\x94\x39\xFC\x36" + kZhongGb + "\xA2\xE3",
         true,
         kZhongGb,
         {},
         {},
         0,
         "",
         2},
        {"gb18030 invalid lead byte keeps the digits after it",
         "GB18030",
         "\x81\x30"
         "A",
         false,
         "",
         Kind::Invalid,
         {1, 0},
         0,
         "\x81",
         0},
        {"gb18030 -c leaves out invalid bytes",
         "GB18030",
         "\x81\x30"
         "A\xFF\x80" +
             kZhongGb,
         true,
         "0A" + kZhongGb,
         {},
         {},
         0,
         "",
         0,
         3},
        {"gb18030 two-byte code outside GB2312",
         "GB18030",
         "\xA8\x44",
         false,
         "",
         Kind::NoGbForm,
         {1, 0},
         0x2015,
         "",
         0},
        {"gb2312 holds no gbk pair",
         "GB2312",
         "a\x81\x40",
         false,
         "a",
         Kind::Invalid,
         {1, 1},
         0,
         "\x81",
         0},
        {"gb18030 four bytes cut by the end",
         "GB18030",
         "a\x94\x39",
         false,
         "a",
         Kind::Incomplete,
         {1, 1},
         0,
         "\x94\x39",
         0},
        {"utf16 with a byte-order mark",
         "UTF-16",
         std::string("\xFF\xFE\x2D\x4E\x0A\x00", 6),
         false,
         kZhongGb + "\n",
         {},
         {},
         0,
         "",
         0},
        {"utf16 outside GB2312",
         "UTF-16LE",
         std::string("a\0\x11\x50", 4),
         false,
         "a",
         Kind::NoGbForm,
         {1, 1},
         0x5011,
         "",
         0},
        {"utf16 -c leaves out a lone surrogate, one unit",
         "UTF-16LE",
         std::string("a\0\x00\xD8"
                     "b\0",
                     6),
         true,
         "ab",
         {},
         {},
         0,
         "",
         0,
         1},
        {"empty", "UTF-8", "", false, "", {}, {}, 0, "", 0},
        // The first 0x1A ends every input: what comes after it is neither a fault nor counted.
        {"no fault after the 0x1A that ends the input",
         "UTF-8",
         "a\n\x1A"
         "\xFF" +
             kMenUtf8 + "b",
         false,
         "a\n\x1A",
         {},
         {},
         0,
         "",
         0},
        {"nothing left out after the 0x1A is counted",
         "UTF-8",
         "a" + kMenUtf8 + "\n\x1A" + kMenUtf8 + "\n\xFF\n",
         true,
         "a\n\x1A",
         {},
         {},
         0,
         "",
         1,
         0},
    };
    for (const auto& c : cases) {
        for (const Way& w : ways()) {
            SCOPED_TRACE(std::string(c.name) + ": " + traceOf(w));
            // Built anew for each way, so that no read position carries over from the way before.
            test::ReadSizeSource raw(c.input, w.reads);
            const Read r = readThrough(raw, c.from, c.drop, w);
            EXPECT_EQ(r.gb, c.gb);
            // In this table a failure and a fault go together; a failure without a fault, from a
            // read that fails, has its own test below.
            EXPECT_EQ(r.failed, c.fault.has_value());
            // An ASSERT because the checks below dereference both optionals: going on after a
            // mismatch would read an empty one.
            ASSERT_EQ(r.fault.has_value(), c.fault.has_value());
            EXPECT_EQ(r.dropped, c.dropped);
            EXPECT_EQ(r.droppedInvalid, c.droppedInvalid);
            // The counts above are checked for all rows, the fault's details just for rows that
            // expect one.
            if (!c.fault) continue;
            EXPECT_EQ(r.fault->kind, *c.fault);
            EXPECT_EQ(r.fault->at.line, c.at.line);
            EXPECT_EQ(r.fault->at.column, c.at.column);
            EXPECT_EQ(r.fault->codePoint, c.codePoint);
            EXPECT_EQ(r.fault->bytes, c.bytes);
        }
    }
}

// Gives the reference answer straight from iconv, in one call over the whole text, to compare the
// table's conversion with.
std::string iconvOf(const char* to, const char* from, const std::string& text)
{
    IconvHandle cd(to, from);
    // Four output bytes for each input byte plus 16 leave ample room: a two-byte GB pair gets 24
    // bytes and needs three in UTF-8.
    std::string out(text.size() * 4 + 16, '\0');
    const char* in = text.data();
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t oLeft = out.size();
    // iconv reports failure as (size_t)-1. This is an EXPECT because gtest's ASSERT macros return
    // without a value, which a function returning a string cannot do.
    EXPECT_NE(cd.convert(in, inLeft, o, oLeft), static_cast<std::size_t>(-1)) << to << " " << from;
    // The conversion lowers `oLeft` by what it wrote: for one pair 24 bytes less the 21 left gives
    // a string of 3.
    out.resize(out.size() - oLeft);
    return out;
}

// Every GB2312 character, and the pairs GB2312 lacks, in lines: to UTF-8 as the C library's
// GB18030 converter reads them, and back to the same bytes.
TEST(CharsetTable, EveryGb2312CharacterAsGb18030HasIt)
{
    // `gb` holds all 94 x 94 pairs, `defined` just those that GB2312 assigns, both in the same
    // order. That order lets one forward walk line them up below.
    std::string gb, defined;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            gb += pair;
            // The C library's GB2312 converter tells which pairs GB2312 defines.
            IconvHandle check("UTF-8", "GB2312");
            const char* in = pair.data();
            std::size_t inLeft = 2;
            char buf[8];
            char* o = buf;
            std::size_t oLeft = sizeof buf;
            // A pair that GB2312 does not assign makes the converter fail, and so it stays out of
            // `defined`.
            if (check.convert(in, inLeft, o, oLeft) != static_cast<std::size_t>(-1))
                defined += pair;
        }
        // The newline goes into both texts even when a row has no assigned pair, so their line
        // counts stay equal; the walk and the count of replacements below both need that.
        gb += "\n";
        defined += "\n";
    }
    // Two contrasting ways: large reads with two threads, and 7-byte reads with one thread, where
    // the odd size splits characters between reads.
    for (const Way& w : {Way{{4096}, 4096, 4096, 2, true}, Way{{7}, 4096, 512 << 10, 1, false}}) {
        SCOPED_TRACE(traceOf(w));
        StringSink out;
        CharsetSink sink(out, "UTF-8", sinkTuning(w));
        ASSERT_TRUE(sink.write(gb.data(), gb.size()));
        ASSERT_TRUE(sink.finish());
        // The pairs GB2312 lacks are U+FFFD, one each; the others as GB18030 reads them.
        std::string expected;
        // `at` walks `defined` while `i` walks `gb`. It moves on a match or at a row's end, so it
        // waits at the next assigned pair while unassigned ones pass.
        std::size_t at = 0;
        for (std::size_t i = 0; i < gb.size();) {
            if (gb[i] == '\n') {
                expected += '\n';
                ++i;
                continue;
            }
            // The bound comes first because `at` reaches the end of `defined` with the last row.
            // In a row without further assigned pairs `defined[at]` is a newline, which equals no
            // lead byte, so the comparison fails as it should.
            if (at < defined.size() && defined.compare(at, 2, gb, i, 2) == 0) {
                // The pair is read as GB18030, not GB2312, because the two differ on a few marks:
                // A1 AA must come out as U+2014 (E2 80 94), as the table of sink cases also
                // expects.
                expected += iconvOf("UTF-8", "GB18030", gb.substr(i, 2));
                at += 2;
            } else {
                // U+FFFD in UTF-8: one mark for the whole pair, not one for each of its two bytes.
                expected += "\xEF\xBF\xBD";
            }
            i += 2;
            // Steps over the newline in `defined` just when `gb` is at its own row end. Stepping
            // earlier, while unassigned pairs still follow in this row, would match them against
            // the next row. Reading `gb[i]` is in range, since each row ends with a newline.
            if (at < defined.size() && defined[at] == '\n' && gb[i] == '\n') ++at;
        }
        EXPECT_EQ(out.bytes, expected);
        // Both texts have 94 newlines, which cancel out, so the difference in size is two bytes
        // for each unassigned pair.
        EXPECT_EQ(sink.replaced(), (gb.size() - defined.size()) / 2);

        // Back, without the U+FFFD: every other character has its GB2312 bytes again.
        std::string utf8 = out.bytes;
        // Bytes of one UTF-8 character cannot be mistaken for the start of another, so the search
        // finds whole U+FFFD characters and the erase cuts nothing in two.
        for (std::size_t f; (f = utf8.find("\xEF\xBF\xBD")) != std::string::npos;)
            utf8.erase(f, 3);
        test::ReadSizeSource raw(utf8, w.reads);
        // Nothing may be left out here: with `drop` false, a character written wrongly on the way
        // out stops the text instead of vanishing unseen.
        const Read r = readThrough(raw, "UTF-8", false, w);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.gb, defined);
    }
}

// -c over text that is all characters GB2312 lacks takes time in step with its length: each
// is left out where it stands, and the conversion goes on after it.
TEST(CharsetSource, LeavesOutManyCharactersInOnePass)
{
    std::string input;
    for (int i = 0; i < 200000; ++i)
        input += kMenUtf8;
    std::string gbk;
    // The same character as in the UTF-8 text, 們, as its GBK pair. Neither text holds an ASCII
    // byte, so there is no line end anywhere in 600000 and 400000 bytes.
    for (int i = 0; i < 200000; ++i)
        gbk += "\x82\x83";
    // std::pair's deduction turns both names into `const char*` although the literals differ in
    // length; the list needs its two elements to have one type.
    for (const auto& [from, text] : {std::pair{"UTF-8", input}, std::pair{"GBK", gbk}}) {
        SCOPED_TRACE(from);
        test::ReadSizeSource raw(text, {65536});
        const Read r = readThrough(raw, from, true, Way{{65536}, 65536, 512 << 10, 1, true});
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.gb, "");
        // Counted by character, not by byte or by run: 200000 neighbours left out in a row still
        // count one by one.
        EXPECT_EQ(r.dropped, 200000U);
    }
}

TEST(CharsetSource, ARewindReadsTheSameBytesAndCountsAfresh)
{
    // Leaves out one character on each line, 們 and €, so an honest count is 2, and a count carried
    // over from before the rewind would exceed it.
    const std::string input = "a" + kMenUtf8 + "b\n" + kZhongUtf8 + kEuroUtf8 + "\n";
    for (const Way& w : ways()) {
        SCOPED_TRACE(traceOf(w));
        test::ReadSizeSource raw(input, w.reads);
        CharsetSource stage("UTF-8", true, w.cut);
        // These are set inside the callback and checked after `throughStage` returns, so they live
        // outside it.
        long first = 0;
        bool rewound = false;
        Read r;
        throughStage(raw, stage, w, [&](ByteSource& source) {
            char buf[2];
            // Asks for two bytes so that most of the text is still unread at the rewind. Pieces
            // converted ahead by then may already have counted characters that the second reading
            // counts again.
            first = source.read(buf, sizeof buf); // the detection's first look
            rewound = source.rewind();
            r = readAll(source, stage, w.cap);
        });
        // A read may hand on fewer bytes than asked for, so the test requires some bytes, not two.
        EXPECT_GT(first, 0);
        EXPECT_TRUE(rewound);
        EXPECT_EQ(r.gb, "ab\n" + kZhongGb + "\n");
        // Characters left out before the rewind must not be added to those of the full reading.
        EXPECT_EQ(r.dropped, 2U);
    }
}

// Hands on its bytes, then fails every read.
class FailingAfterSource final : public ByteSource {
public:
    // Keeps a view, not a copy: the string passed in must outlive the source.
    explicit FailingAfterSource(std::string_view bytes) : bytes_(bytes) {}
    long read(char* buf, std::size_t cap) override
    {
        // Returns -1 rather than the 0 of an ordinary end, so the reader must take the text as
        // broken off, not finished. With empty input the very first read fails.
        if (bytes_.empty()) return -1;
        const std::size_t n = std::min(cap, bytes_.size());
        std::memcpy(buf, bytes_.data(), n);
        // What was handed on is dropped from the view, which is why a rewind has nothing to go
        // back to and returns false.
        bytes_.remove_prefix(n);
        return static_cast<long>(n);
    }
    bool rewind() override { return false; }

private:
    std::string_view bytes_;
};

TEST(CharsetSource, AFailedReadFailsWithoutAFault)
{
    FailingSource raw;
    CharsetSource stage("UTF-8", false);
    pieces::StagedSource source(raw, stage);
    char buf[16];
    EXPECT_EQ(source.read(buf, sizeof buf), -1);
    // Read twice because a failure must last: a second read may not turn it into an end of text.
    EXPECT_EQ(source.read(buf, sizeof buf), -1);
    // A fault describes the text, its place and its character. A failed read says nothing about
    // the text, so callers can tell the two apart by the empty fault.
    EXPECT_FALSE(stage.fault().has_value());

    // A failure after many pieces: they are handed on first, the same at every thread count,
    // and only the bytes after the last cut before the failure are lost.
    std::string lines, gb;
    // A line is 9 bytes in UTF-8 and 8 in GB2312, so 450 bytes go in and 400 would come out if
    // nothing were lost.
    for (int i = 0; i < 50; ++i) {
        lines += "line " + kZhongUtf8 + "\n";
        gb += "line " + kZhongGb + "\n";
    }
    std::optional<std::string> first;
    for (const std::size_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        FailingAfterSource after(lines);
        CharsetSource later("UTF-8", false);
        Read r;
        throughStage(after, later, Way{{4096}, 7, 16, threads, true},
                     [&](ByteSource& s) { r = readAll(s, later, 7); });
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.fault.has_value());
        EXPECT_TRUE(gb.starts_with(r.gb));
        // At most 16 of the 400 bytes may be lost, two lines' worth: at least 384 must arrive
        // before the failure is reported.
        EXPECT_GE(r.gb.size() + 16, gb.size());
        // The run with one thread sets the reference, and the run with three must stop at the same
        // byte. A check against the prefix alone would let the two differ.
        if (!first) first = r.gb;
        EXPECT_EQ(r.gb, *first);
    }
}

TEST(CharsetSource, KnowsTheSetsIconvKnows)
{
    for (const char* name : {"UTF-8", "utf8", "GBK", "GB18030", "EUC-CN", "UTF-16"})
        EXPECT_TRUE(CharsetSource::knowsCharset(name)) << name;
    // iconv's suffixes would change nothing in the reading: -c is what leaves things out.
    for (const char* name : {"UTF-9", "no such set", "UTF-8//IGNORE", "GBK//TRANSLIT"})
        EXPECT_FALSE(CharsetSource::knowsCharset(name)) << name;
}

TEST(CharsetName, OnlyStatelessSetsAreCut)
{
    // In these sets a newline byte is a newline wherever it stands: second bytes begin at 0x40 in
    // GBK and 0x30 in GB18030, and UTF-8 has no ASCII byte inside a longer character. A suffix
    // does not alter that.
    for (const char* name :
         {"UTF-8", "utf8", "UTF-8//TRANSLIT", "gbk", "CP936", "GB18030", "EUC-CN", "gb2312"})
        EXPECT_TRUE(cutsAtAsciiBytes(name)) << name;
    // Here an ASCII byte proves nothing. In UTF-16LE the character U+4E0A holds the byte 0x0A, and
    // UTF-7 and ISO-2022-CN write Chinese in ASCII bytes after a shift, so the meaning depends on
    // what came before.
    for (const char* name : {"UTF-16", "UTF-16LE", "UTF-7", "ISO-2022-CN", "UTF-32"})
        EXPECT_FALSE(cutsAtAsciiBytes(name)) << name;
}

struct SinkCase {
    const char* name;
    const char* to;
    std::string gb;
    std::string out;
    // Counts the marks written, whether U+FFFD or, in a set without it, '?'. An unassigned pair
    // counts once for its two bytes.
    std::uint64_t replaced;
};

TEST(CharsetSink, WritesGbTextInTheSetAndReplacesWhatIsNoGb2312Character)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // A bad lead byte costs just itself, and reading resumes at the next byte. In BC BA 81 B0 A1
    // the 81 becomes U+FFFD and B0 A1 is still 啊; taking 81 B0 as a pair would lose that character
    // and leave A1 stranded. An assigned lead with an assigned range of trail but no character, as
    // A2 A1, is replaced as a whole.
    const std::vector<SinkCase> cases = {
        {"utf8", "UTF-8", "a " + kZhongGb + "\r\n" + kZhongGb,
         "a " + kZhongUtf8 + "\r\n" + kZhongUtf8, 0},
        {"hz text is itself", "UTF-8", "~{VPND~}\r\nab~~\r\n", "~{VPND~}\r\nab~~\r\n", 0},
        {"a stray high byte", "UTF-8",
         "a\x80"
         "b",
         "a" + fffd + "b", 1},
        {"a lead byte before ASCII keeps the ASCII", "UTF-8", "\xE9\x46" + kZhongGb,
         fffd + "F" + kZhongUtf8, 1},
        {"the character after an invalid byte is kept", "UTF-8", "\xBC\xBA\x81\xB0\xA1\n",
         "\xE5\xB7\xB1" + fffd + "\xE5\x95\x8A\n", 1},
        {"a gbk lead byte before @", "UTF-8", "\x81\x40", fffd + "@", 1},
        {"marks of modern text", "UTF-8", "\xA1\xAA\xA1\xA4", "\xE2\x80\x94\xC2\xB7", 0},
        {"marks of modern text in utf16", "UTF-16BE", "\xA1\xAA\xA1\xA4",
         std::string("\x20\x14\x00\xB7", 4), 0},
        {"a gbk lead byte with a low second byte", "UTF-8",
         "\x81\x30"
         "a",
         fffd + "0a", 1},
        {"an unassigned pair", "UTF-8", "\xA2\xA1\n", fffd + "\n", 1},
        {"a lead byte at the end", "UTF-8", "ab\xD6", "ab" + fffd, 1},
        {"gb18030 has U+FFFD", "GB18030", "\x80" + kZhongGb, "\x84\x31\xA4\x37" + kZhongGb, 1},
        {"gbk has no U+FFFD", "GBK", "\xA2\xA1" + kZhongGb, "?" + kZhongGb, 1},
        {"gbk keeps GB2312 bytes", "GBK", "\xA1\xA4\xA1\xAA" + kZhongGb,
         "\xA1\xA4\xA1\xAA" + kZhongGb, 0},
        {"gb18030 keeps GB2312 bytes", "GB18030", "\xA1\xA4\xA1\xAA", "\xA1\xA4\xA1\xAA", 0},
        {"a suffix of no use is left off", "UTF-8//TRANSLIT", "\xA1\xAA\x80", "\xE2\x80\x94" + fffd,
         1},
        {"utf16 one byte-order mark", "UTF-16", "a\nb",
         std::string("\xFF\xFE"
                     "a\0\n\0b\0",
                     8),
         0},
        {"utf16 hz text", "UTF-16LE", "~{", std::string("~\0{\0", 4), 0},
        {"empty", "UTF-8", "", "", 0},
    };
    for (const auto& c : cases) {
        for (const Way& w : ways()) {
            SCOPED_TRACE(std::string(c.name) + ": " + traceOf(w));
            StringSink out;
            CharsetSink sink(out, c.to, sinkTuning(w));
            // The read size serves as the write size too, so small ways split a pair such as D6 D0
            // between two writes, and the sink must hold the lead byte until the next one.
            const std::size_t chunk = w.reads.size;
            // The empty row makes no write at all and goes straight to `finish`, which must then
            // succeed and add nothing.
            for (std::size_t at = 0; at < c.gb.size(); at += chunk)
                ASSERT_TRUE(sink.write(c.gb.data() + at, std::min(chunk, c.gb.size() - at)));
            // Has to come before the checks: a lead byte at the end of the text, as in "ab\xD6",
            // can be judged incomplete and replaced only once no more bytes can follow.
            ASSERT_TRUE(sink.finish());
            EXPECT_EQ(out.bytes, c.out);
            EXPECT_EQ(sink.replaced(), c.replaced);
        }
    }
}

class FailingSink final : public ByteSink {
public:
    bool write(const char*, std::size_t) override { return false; }
};

TEST(CharsetSink, AFailedWriteFailsTheFinish)
{
    FailingSink out;
    CharsetSink sink(out, "UTF-8", {4, true});
    const std::string gb = "ab\ncd\nef\n" + kZhongGb;
    // The result is left unchecked on purpose of the contract tested: the failure may show in this
    // write or not until `finish`, which must report it in either case.
    sink.write(gb.data(), gb.size());
    EXPECT_FALSE(sink.finish());
    // The failure stays with the sink, so a write after the failed `finish` is refused as well.
    EXPECT_FALSE(sink.write("x", 1));
}

TEST(CharsetSink, WritesOnlyToSetsThatHoldEveryGb2312Character)
{
    // The set itself decides, not its suffix: UTF-8//TRANSLIT passes because UTF-8 holds every
    // character, while ASCII//TRANSLIT below fails as ASCII does.
    for (const char* name :
         {"UTF-8", "GBK", "GB18030", "EUC-CN", "UTF-16", "UTF-32", "UTF-8//TRANSLIT"})
        EXPECT_TRUE(CharsetSink::writesGb2312(name)) << name;
    // A suffix would write '?' or nothing for every Chinese character the set lacks.
    for (const char* name : {"ISO-8859-1", "ASCII", "BIG5", "no such set", "ASCII//TRANSLIT",
                             "ISO-8859-1//IGNORE", "BIG5//TRANSLIT", "ASCII//TRANSLIT//IGNORE"})
        EXPECT_FALSE(CharsetSink::writesGb2312(name)) << name;
}

// -f and -t as the command line checks them: a set that cannot write every GB2312 character
// is refused with or without iconv's suffixes, which would turn Chinese into '?' or nothing,
// and -f takes no suffix at all (//IGNORE would ignore nothing; -c leaves things out).
TEST(CharsetOptions, RefusesSuffixesThatWouldHideALoss)
{
    // The two directions treat suffixes differently: UTF-8//TRANSLIT is accepted as an output set,
    // while UTF-8//IGNORE is refused as an input set although UTF-8 alone is fine.
    const struct {
        const char* from;
        const char* to;
        const char* refusal; // a part of the message; "" for none
    } cases[] = {
        {"UTF-8", "UTF-8", ""},
        {"", "UTF-8//TRANSLIT", ""},
        {"", "ASCII", "cannot write every GB2312 character"},
        {"", "ASCII//TRANSLIT", "cannot write every GB2312 character"},
        {"", "ISO-8859-1//IGNORE", "cannot write every GB2312 character"},
        {"", "BIG5//TRANSLIT", "cannot write every GB2312 character"},
        {"UTF-8//IGNORE", "", "takes no //IGNORE or //TRANSLIT"},
        {"GBK//TRANSLIT", "", "takes no //IGNORE or //TRANSLIT"},
        {"NO-SUCH-SET", "", "unknown character set"},
    };
    for (const auto& c : cases) {
        const std::string error = checkCharsets({c.from, c.to, false});
        // Needs its own branch, because `find` with an empty string succeeds at position 0 in any
        // message and would let an unexpected refusal pass.
        if (*c.refusal == '\0') {
            EXPECT_EQ(error, "") << c.from << " " << c.to;
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos)
                << c.from << " " << c.to << ": " << error;
        }
    }
}

struct HintCase {
    const char* name;
    std::string piece;
    // Whether the piece starts the input. It can change the answer: E4 B8 AD gives Utf8 at the
    // start and None later on.
    bool first;
    CharsetHint hint;
};

TEST(CharsetHint, TellsUtf8AndGbkFromGb2312)
{
    // Text that fits both readings counts as GB2312: C4 A3 is a valid two-byte UTF-8 character and
    // also a GB2312 pair, so it gives no hint. E4 B8 AD has three bytes, which cannot divide into
    // whole pairs.
    const std::vector<HintCase> cases = {
        {"utf8 chinese", "ab " + kZhongUtf8 + "\xE6\x96\x87", true, CharsetHint::Utf8},
        {"utf8 all bytes from 0xA1, at the start", kZhongUtf8, true, CharsetHint::Utf8},
        {"utf8 all bytes from 0xA1, later", kZhongUtf8, false, CharsetHint::None},
        {"utf8 later, with low second bytes", "x\xE6\x96\x87", false, CharsetHint::Utf8},
        {"utf8 piece cut inside characters", "\x96\x87\xE4\xB8", false, CharsetHint::Utf8},
        {"gbk lead byte 0x81", "a\x81\x40", true, CharsetHint::GbkLeadBytes},
        {"gbk lead byte in GB2312 text", kZhongGb + "\x82\x83", false, CharsetHint::GbkLeadBytes},
        {"gb18030 four bytes", "\x81\x30\x8F\x30", false, CharsetHint::GbkLeadBytes},
        {"gb2312", "a " + kZhongGb + "\xCE\xC4\r\n", true, CharsetHint::None},
        {"gb2312 that is also utf8", "\xC4\xA3", true, CharsetHint::None},
        {"gb2312 pairs that are also utf8", "\xC4\xA3\xC4\xA3", true, CharsetHint::None},
        {"ascii", "plain text\n", true, CharsetHint::None},
        {"latin-1", "\xE9t\xE9", true, CharsetHint::None},
        {"empty", "", true, CharsetHint::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hintFor(c.piece, c.first), c.hint) << c.name;
    // The same pieces inside ASCII text, so that the bytes that decide lie in, across and
    // after the blocks the searches go by: ASCII around them changes no hint, except around a
    // piece cut inside its characters, which ASCII next to the cut makes invalid UTF-8.
    for (const auto& c : cases) {
        // The row is recognised by the word "cut" in its name, so naming another row that way
        // takes it out of this loop too.
        if (std::string_view(c.name).find("cut") != std::string_view::npos) continue;
        // These lengths start the piece one byte before, at and one byte after offset 16. With
        // nothing after it, the deciding bytes are also the last of the input.
        for (const std::size_t before : {std::size_t{15}, std::size_t{16}, std::size_t{17}})
            for (const std::size_t after : {std::size_t{0}, std::size_t{40}}) {
                const std::string piece =
                    std::string(before, 'a') + c.piece + std::string(after, 'z');
                EXPECT_EQ(hintFor(piece, c.first), c.hint)
                    << c.name << " after " << before << " and before " << after;
            }
    }
}

// Reads `input` through a HintSource in one of the ways a run reads: in order in reads of a
// size, or by offset in pieces of a size, from the last piece to the first (threads take
// pieces in any order), reading a piece's start once more as a run's search for cuts does.
struct HintRead {
    // Kept beside the hint to show that watching the bytes does not change them.
    std::string bytes;
    CharsetHint hint;
};

HintRead hintOf(const std::string& input, bool byOffset, std::size_t size)
{
    MemorySource memory(input);
    HintSource source(memory);
    HintRead r;
    if (!byOffset) {
        test::ReadSizeSource raw(input, {size});
        HintSource inOrder(raw);
        // On the heap because the sizes go up to 1 MiB, which is much for a stack.
        std::vector<char> buf(size);
        for (long got; (got = inOrder.read(buf.data(), size)) > 0;)
            r.bytes.append(buf.data(), static_cast<std::size_t>(got));
        r.hint = inOrder.hint();
        return r;
    }
    EXPECT_NE(source.positional(), nullptr);
    // Rounds up so that a short last piece counts: 100000 bytes in pieces of 65536 make 2, the
    // second of 34464 bytes.
    const std::size_t pieces = (input.size() + size - 1) / size;
    // Sized in advance so that each piece can be read straight into its place, though the last one
    // arrives first.
    r.bytes.assign(input.size(), '\0');
    // Compares before decrementing, so the unsigned index runs from `pieces - 1` down to 0 and the
    // loop ends without wrapping; with no pieces it does not run.
    for (std::size_t k = pieces; k-- > 0;) {
        const std::size_t at = k * size;
        const std::size_t n = std::min(size, input.size() - at);
        EXPECT_EQ(source.readAt(r.bytes.data() + at, n, static_cast<long long>(at)),
                  static_cast<long>(n));
        char again[16];
        // Bytes seen twice must not count as more text or upset the hint; the result goes to a
        // scratch buffer and is not compared.
        source.readAt(again, std::min<std::size_t>(n, sizeof again), static_cast<long long>(at));
    }
    // Asked for after the last read, since in this order the start of the input, which decides for
    // UTF-8, is seen last.
    r.hint = source.hint();
    return r;
}

// UTF-8 text (文, whose later bytes are 0x96 and 0x87, and ASCII) of `n` bytes, cut at a
// character.
std::string utf8Text(std::size_t n)
{
    std::string t;
    // A round adds four bytes, one ASCII and three of 文, so for a multiple of 4 the length is
    // exactly `n`. A newline replaces the "a" every 40 bytes.
    while (t.size() + 4 <= n)
        t += (t.size() % 40 == 0 ? "\n" : "a") + std::string("\xE6\x96\x87");
    return t;
}

std::string gbText(std::size_t n)
{
    std::string t;
    // A round adds two bytes, or three with a newline, so the text may end a little short of `n`:
    // `gbText(100)` has 99 bytes. Besides the newlines its bytes are 0xA1 or above, so by itself
    // it gives no hint.
    while (t.size() + 3 <= n)
        t += (t.size() % 41 == 0 ? "\n" : "") + kZhongGb;
    return t;
}

// The note is decided from the same bytes whatever the reads: the first 64 KiB for UTF-8, and
// a byte 0x81-0xA0 anywhere before the 0x1A that ends the text for GBK lead bytes.
TEST(CharsetHint, TheSameBytesDecideHoweverTheInputIsRead)
{
    // A stray byte early in UTF-8 text turns the hint to GbkLeadBytes, not None: once the text is
    // not UTF-8, the bytes 0x96 and 0x87 of 文 lie in the range of GBK lead bytes.
    const struct {
        const char* name;
        std::string input;
        CharsetHint hint;
    } cases[] = {
        {"utf8", utf8Text(3 << 20), CharsetHint::Utf8},
        {"utf8 with a stray byte in its first 64 KiB", utf8Text(10000) + "\xFF" + utf8Text(3 << 20),
         CharsetHint::GbkLeadBytes},
        {"utf8 with a stray byte past its first 64 KiB",
         utf8Text(100000) + "\xFF" + utf8Text(1 << 20), CharsetHint::Utf8},
        {"gbk lead bytes 20 KB after the 0x1A that ends the text",
         gbText(1000) + "\x1A" + gbText(20000) + "\x81\x40", CharsetHint::None},
        {"gbk lead bytes 150 KB after the 0x1A that ends the text",
         gbText(1000) + "\x1A" + gbText(150000) + "\x81\x40" + gbText(1 << 20), CharsetHint::None},
        {"gbk lead bytes 2 MB into GB2312 text", gbText(2 << 20) + "\x81\x40\x1A",
         CharsetHint::GbkLeadBytes},
        {"gbk lead bytes, a 0x1A 1 MB on, and more lead bytes after it",
         gbText(1000) + "\x81\x40" + gbText(1 << 20) + "\x1A\x81\x40" + gbText(1000),
         CharsetHint::GbkLeadBytes},
        {"utf8 ended by a 0x1A, then bytes that are none",
         utf8Text(5000) + "\x1A\xFF\x81" + gbText(100000), CharsetHint::Utf8},
        {"a 0x1A first", "\x1A" + utf8Text(1000) + "\x81", CharsetHint::None},
        {"gbk lead bytes, then a 0x1A and utf8 in the same read",
         gbText(100) + "\x81\x40\x1A" + utf8Text(1000), CharsetHint::GbkLeadBytes},
        {"a 0x1A past the first 64 KiB, then gbk lead bytes",
         std::string(200000, 'a') + "\x1A\x81\x40" + gbText(1000), CharsetHint::None},
        {"gb2312", gbText(200000), CharsetHint::None},
        {"ascii", std::string(100000, 'a'), CharsetHint::None},
    };
    // 1000 does not divide 65536, so the first 64 KiB end inside the 66th piece, while 4096 and
    // 65536 end exactly there. The largest size takes the smaller inputs in one read.
    const std::size_t sizes[] = {1000, 4096, 65536, 1 << 20};
    for (const auto& c : cases) {
        for (const bool byOffset : {false, true}) {
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(std::string(c.name) +
                             (byOffset ? ", by offset in " : ", in reads of ") +
                             std::to_string(size));
                const HintRead r = hintOf(c.input, byOffset, size);
                // The whole input is expected, with the bytes after a 0x1A: that byte ends what
                // the hint looks at, not what is handed on.
                EXPECT_EQ(r.bytes, c.input);
                EXPECT_EQ(r.hint, c.hint);
            }
        }
    }
}

TEST(CharsetHint, ARewindKeepsWhatTheFirstReadingTold)
{
    // The text before the lead byte is 99 bytes long, so with reads of 16 the lead byte comes in
    // the seventh, well after the first look.
    const std::string input = gbText(100) + "\x81\x40";
    test::ReadSizeSource raw(input, {16});
    HintSource source(raw);
    char buf[16];
    ASSERT_GT(source.read(buf, sizeof buf), 0); // the detection's first look
    ASSERT_TRUE(source.rewind());
    std::string seen;
    for (long got; (got = source.read(buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<std::size_t>(got));
    // Holds the input from its first byte, which shows that the rewind went back over what the
    // first look had taken.
    EXPECT_EQ(seen, input);
    EXPECT_EQ(source.hint(), CharsetHint::GbkLeadBytes);
}

} // namespace
} // namespace tesselin::charsets
