// The character-set layer handing on every character: the input read in another set as
// GB18030 bytes, GB18030 output written in the output's set, and the filter that chooses
// GB18030 exactly for GB output of an input read in a set other than GB2312. Every source and
// sink case runs in all the ways of charset_reads.h: cut into pieces and as one stream, with
// characters cut by the reads' and the pieces' ends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/charsets/charset_filter.h"
#include "engine/charsets/charset_sink.h"
#include "engine/charsets/charset_source.h"
#include "tests/engine/charsets/charset_reads.h"

namespace tesselin::charsets {
namespace {

using Kind = InputFault::Kind;

// Characters in UTF-8 and GB18030 (as the C library's converter writes them).
struct Text {
    // Both strings hold the same characters in the same order, so a case can join several utf8
    // halves for one side and the matching gb halves for the other.
    std::string utf8, gb;
};
// Three bytes a character in UTF-8 and two in GB18030: the cases rely on this when substr(2) on gb
// leaves out the first character and substr(0, 3) on utf8 keeps just that one.
const Text kTraditional = {"\xE5\x80\x91\xE8\x87\xBA\xE7\x81\xA3",
                           "\x82\x83\xC5\x5F\x9E\xB3"}; // 們臺灣
// In every code here the lead or the trail byte is below 0xA1 (46, 86, 88, 9E), so none can be a
// GB2312 pair.
const Text kNames = {"\xE9\x95\x95\xE5\x96\x86\xE5\xA0\x83\xE7\xA2\x81",
                     "\xE9\x46\x86\xB4\x88\xD2\xB3\x9E"}; // 镕喆堃碁
const Text kMarks = {"\xE2\x80\x94\xE2\x80\x94\xC2\xB7", "\xA1\xAA\xA1\xAA\xA1\xA4"}; // ——·
// Four bytes in both encodings, and a surrogate pair in UTF-16. The second and fourth GB18030
// bytes, 39 and 36, are ASCII digits, so a reader that loses its place inside the code would take
// them for text.
const Text kSmile = {"\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"};                         // U+1F600
const Text kEAcute = {"\xC3\xA9", "\xA8\xA6"};                                        // é
// The code is the same two bytes twice, so a piece that starts in its middle sees what looks like
// the start of a code.
const Text kU0080 = {"\xC2\x80", "\x81\x30\x81\x30"};
const Text kZhong = {"\xE4\xB8\xAD", "\xD6\xD0"}; // 中

// The members after `gb` have defaults, so a case that reads to its end without a fault stops at
// `gb`.
struct SourceCase {
    const char* name;
    const char* from;
    std::string input;
    bool drop;
    std::string gb; // what is handed on (before a fault, if any)
    std::optional<Kind> fault = {};
    TextPosition at = {}; // line, characters before the fault on its line
    std::string bytes = {};
    // Counts sequences, not bytes. In the UTF-8 case with `drop`, FF is one, E4 B8 broken off by
    // "c" is one, and ED A0 80 is three because A0 cannot follow ED: five for six bytes.
    std::uint64_t droppedInvalid = 0;
    // Set just for Kind::NoGbForm, where the input was a valid character; such a fault has no
    // `bytes`.
    char32_t codePoint = 0;
};

TEST(CharsetSourceGb18030, HandsOnEveryCharacterAndStopsAtBytesThatAreNone)
{
    // With the ASCII around it, this covers UTF-8 characters of one to four bytes and GB18030
    // codes of one, two and four.
    const std::string all = kTraditional.utf8 + kNames.utf8 + kMarks.utf8 + kSmile.utf8 +
                            kEAcute.utf8 + kU0080.utf8 + kZhong.utf8;
    // Must join the same texts in the same order as `all`.
    const std::string allGb =
        kTraditional.gb + kNames.gb + kMarks.gb + kSmile.gb + kEAcute.gb + kU0080.gb + kZhong.gb;
    const std::vector<SourceCase> cases = {
        {"utf8 characters of every length", "UTF-8", "a " + all + "\r\nb\n", false,
         "a " + allGb + "\r\nb\n"},
        {"utf8 byte-order mark", "UTF-8", "\xEF\xBB\xBF" + kTraditional.utf8, false,
         kTraditional.gb},
        {"utf8 invalid byte in the middle, after four-byte characters",
         "UTF-8",
         "ab\n" + kU0080.utf8 + kSmile.utf8 + kZhong.utf8 + "\xFF" + kTraditional.utf8,
         false,
         "ab\n" + kU0080.gb + kSmile.gb + kZhong.gb,
         Kind::Invalid,
         {2, 3},
         "\xFF"},
        {"utf8 cut by the end",
         "UTF-8",
         kSmile.utf8 + "\xF0\x9F\x98",
         false,
         kSmile.gb,
         Kind::Incomplete,
         {1, 1},
         "\xF0\x9F\x98"},
        {"utf8 -c leaves out invalid sequences and keeps every character",
         "UTF-8",
         kTraditional.utf8 + "\xFF" + kSmile.utf8 + "\xE4\xB8" + "c\xED\xA0\x80\n",
         true,
         kTraditional.gb + kSmile.gb + "c\n",
         {},
         {},
         "",
         5},
        {"utf8 a private-use character without a code",
         "UTF-8",
         "x\xEE\x9E\x8D",
         false,
         "x",
         Kind::NoGbForm,
         {1, 1},
         "",
         0,
         0xE78D},
        {"gb18030 read as it is", "GB18030", "a\n" + allGb + kU0080.gb, false,
         "a\n" + allGb + kU0080.gb},
        {"gb18030 invalid lead byte before digits",
         "GB18030",
         kSmile.gb + "\x81\x30"
                     "A",
         false,
         kSmile.gb,
         Kind::Invalid,
         {1, 1},
         "\x81"},
        {"gb18030 four bytes cut by the end",
         "GB18030",
         "a" + kSmile.gb.substr(0, 3),
         false,
         "a",
         Kind::Incomplete,
         {1, 1},
         kSmile.gb.substr(0, 3)},
        {"gb18030 -c", "GB18030", "\x80" + kSmile.gb + "\xFF", true, kSmile.gb, {}, {}, "", 2},
        {"gbk its two-byte codes", "GBK", "\xD6\xD0\x82\x83\xE9\x46", false,
         "\xD6\xD0\x82\x83\xE9\x46"},
        {"gbk euro byte becomes its GB18030 code", "GBK",
         "a\x80"
         "b",
         false,
         "a\xA2\xE3"
         "b"},
        {"gbk a GB18030 code that GBK lacks",
         "GBK",
         "\x82\x83\xAA\xA1",
         false,
         "\x82\x83",
         Kind::Invalid,
         {1, 1},
         "\xAA"},
        {"gbk -c keeps what follows an invalid byte",
         "CP936",
         "a\x80\x81\x40"
         "b\x81\x30",
         true,
         "a\xA2\xE3\x81\x40"
         "b0",
         {},
         {},
         "",
         1},
        {"gbk -c the same codes again, as iconv -c",
         "GBK",
         "\xAA\xA1\x82\x83\xAA\xA1\x82\x83\n\x82\x83",
         true,
         "\x82\x83\x82\x83\n\x82\x83",
         {},
         {},
         "",
         4},
        {"gbk lead byte cut by the end",
         "GBK",
         "ab\x82",
         false,
         "ab",
         Kind::Incomplete,
         {1, 2},
         "\x82"},
        {"utf16 through iconv", "UTF-16LE", std::string("\x11\x50\x3D\xD8\x00\xDE\n\0", 8), false,
         "\x82\x83" + kSmile.gb + "\n"},
        {"big5 through iconv", "BIG5", "\xBB\x4F\xC6\x57\xA4\xA4", false,
         kTraditional.gb.substr(2) + kZhong.gb},
        {"empty", "UTF-8", "", false, ""},
    };
    for (const auto& c : cases) {
        // There are 96 ways: six read sizes, four piece sizes, two thread counts, cut or not.
        // Reads of 3 go with a cap of 2, so a four-byte code must also be handed on over several
        // reads.
        for (const Way& w : ways()) {
            SCOPED_TRACE(std::string(c.name) + ": " + traceOf(w));
            // Made anew for every way, since reading uses the source up.
            test::ReadSizeSource raw(c.input, w.reads);
            // The target has to be named, because readThrough defaults to GB2312, for which most
            // of these characters would be faults.
            const Read r = readThrough(raw, c.from, c.drop, w, GbCharacters::Gb18030);
            // Compared for faulty input too: the text before the fault must be handed on before a
            // read reports failure.
            EXPECT_EQ(r.gb, c.gb);
            EXPECT_EQ(r.failed, c.fault.has_value());
            // An ASSERT, because the checks below dereference r.fault.
            ASSERT_EQ(r.fault.has_value(), c.fault.has_value());
            EXPECT_EQ(r.dropped, 0U); // every character has a form
            EXPECT_EQ(r.droppedInvalid, c.droppedInvalid);
            if (!c.fault) continue;
            EXPECT_EQ(r.fault->kind, *c.fault);
            EXPECT_EQ(r.fault->at, c.at);
            EXPECT_EQ(r.fault->bytes, c.bytes);
            EXPECT_EQ(r.fault->codePoint, c.codePoint);
        }
    }
}

// `gb` is what the run writes to the sink, and `out` what must arrive behind it in the set `to`.
struct SinkCase {
    const char* name;
    const char* to;
    std::string gb;
    std::string out;
    // Counts replacements rather than bytes: three bytes of a four-byte code cut by the end make
    // one.
    std::uint64_t replaced;
};

TEST(CharsetSinkGb18030, WritesEveryCharacterTheSetHoldsAndReplacesTheRest)
{
    // U+FFFD in UTF-8, the replacement where the output set has that character. GB18030 output
    // gets its code 84 31 A4 37 instead, and the sets here that lack it get '?'.
    const std::string fffd = "\xEF\xBF\xBD";
    // In the case with two invalid bytes, 81 30 "A" is no code, so 81 alone is replaced and "0A"
    // stays; FF is replaced next, and 82 83 still reads as a character. In the GB2312 case the
    // three traditional characters and the four-byte one give the four question marks. The UTF-16
    // result needs its length of 8 spelled out, as it contains zero bytes.
    const std::vector<SinkCase> cases = {
        {"utf8", "UTF-8",
         "a " + kTraditional.gb + kNames.gb + "\r\n" + kMarks.gb + kSmile.gb + kEAcute.gb +
             kU0080.gb + "\n",
         "a " + kTraditional.utf8 + kNames.utf8 + "\r\n" + kMarks.utf8 + kSmile.utf8 +
             kEAcute.utf8 + kU0080.utf8 + "\n",
         0},
        {"utf8 four-byte characters between digits", "UTF-8",
         "1" + kU0080.gb + "2" + kSmile.gb + "3", "1" + kU0080.utf8 + "2" + kSmile.utf8 + "3", 0},
        {"utf8 the character after an invalid byte is kept", "UTF-8",
         "\xBC\xBA\x81\x30"
         "A\xFF\x82\x83",
         "\xE5\xB7\xB1" + fffd + "0A" + fffd + kTraditional.utf8.substr(0, 3), 2},
        {"utf8 four bytes cut by the end", "UTF-8", "x" + kSmile.gb.substr(0, 3), "x" + fffd, 1},
        {"gb18030 kept, an invalid byte replaced", "GB18030", kSmile.gb + "\x80" + kZhong.gb,
         kSmile.gb + "\x84\x31\xA4\x37" + kZhong.gb, 1},
        {"gbk its two-byte codes, through iconv", "GBK", kTraditional.gb + kMarks.gb + "\xA2\xE3",
         kTraditional.gb + kMarks.gb + "\x80", 0},
        {"gbk has no four-byte character and no U+FFFD", "GBK", "a" + kSmile.gb + kU0080.gb + "b",
         "a??b", 2},
        {"gbk lacks a private-use code, twice", "GBK", "\xAA\xA1\x82\x83\xAA\xA1\n\x82\x83",
         "?\x82\x83?\n\x82\x83", 2},
        {"gb2312 keeps its own pairs as the tables read them", "GB2312",
         kMarks.gb + kZhong.gb + kTraditional.gb + kSmile.gb + "\n",
         kMarks.gb + kZhong.gb + "????\n", 4},
        {"utf16 a pair of surrogates", "UTF-16BE", "a" + kSmile.gb + "\x82\x83",
         std::string("\0a\xD8\x3D\xDE\x00\x50\x11", 8), 0},
        {"big5 lacks a simplified character", "BIG5", kTraditional.gb.substr(2) + "\xC3\xC7",
         "\xBB\x4F\xC6\x57?", 1},
        {"empty", "UTF-8", "", "", 0},
    };
    for (const auto& c : cases) {
        // A sink uses the read size, the piece size and `cut` of a way; the cap and the thread
        // count have no part here.
        for (const Way& w : ways()) {
            SCOPED_TRACE(std::string(c.name) + ": " + traceOf(w));
            StringSink out;
            CharsetSink sink(out, c.to, sinkTuning(w), GbCharacters::Gb18030);
            // The raw source's read size serves as the size of each write. At 1, every multi-byte
            // code is split, so the sink has to carry its beginning over to the next write.
            const std::size_t chunk = w.reads.size;
            // The last write takes what is left. For empty input there is no write at all, and
            // finish() must succeed alone.
            for (std::size_t at = 0; at < c.gb.size(); at += chunk)
                ASSERT_TRUE(sink.write(c.gb.data() + at, std::min(chunk, c.gb.size() - at)));
            // Must come before the output is looked at: just here can the sink learn that 94 39 FC
            // at the end will get no fourth byte and has to be replaced.
            ASSERT_TRUE(sink.finish());
            EXPECT_EQ(out.bytes, c.out);
            EXPECT_EQ(sink.replaced(), c.replaced);
        }
    }
}

// The filter as a run uses it: the input read through input(), its bytes written back through
// output() as a run that changes nothing would write them.
struct FilterRun {
    // The characters the filter settled on for the text between input and output.
    GbCharacters characters;
    std::string handedOn, written;
    // Nothing when the input was read to its end without a fault.
    std::optional<std::string> failure;
    std::vector<std::string> notes;
};

// The order matters: the input is opened, then read to its end, and after that the filter is asked
// for its choice and any failure; the notes come last, when the output is finished.
FilterRun throughFilter(const CharsetOptions& options, const std::string& input)
{
    CharsetFilter filter(options);
    MemorySource raw(input);
    ByteSource& base = filter.input(raw);
    // Declared outside the `if` because `source` refers to it until the reading is done.
    std::optional<pieces::StagedSource> staged;
    // Without a stage there is nothing to convert, and the base source is read directly.
    if (filter.inputStage() != nullptr) staged.emplace(base, *filter.inputStage());
    // The cast gives both branches the type ByteSource&, so `source` refers to one of the two
    // objects.
    ByteSource& source = staged ? static_cast<ByteSource&>(*staged) : base;
    FilterRun r;
    char buf[4096];
    long got = 0;
    // Stops at the end and at a failed read alike; filter.failure() tells them apart below.
    while ((got = source.read(buf, sizeof buf)) > 0)
        r.handedOn.append(buf, static_cast<std::size_t>(got));
    r.characters = filter.characters();
    r.failure = filter.failure("in");
    StringSink out;
    ByteSink& sink = filter.output(out);
    // What was handed on is written even after a failure, so a case can expect both a failure and
    // the text before it.
    EXPECT_TRUE(sink.write(r.handedOn.data(), r.handedOn.size()));
    EXPECT_TRUE(filter.finish());
    r.written = out.bytes;
    // Taken after finish(), since notes such as the count of characters written as '?' depend on
    // the output. The names "in" and "out" are the ones that begin the messages.
    r.notes = filter.notes("in", "out");
    return r;
}

TEST(CharsetFilter, HandsOnGb18030OnlyForGbOutputOfAnotherSet)
{
    const std::string utf8 = kTraditional.utf8 + "\n";
    const struct {
        const char* name;
        // In order: the set given with -f, the set given with -t, whether -c is on, and the kind
        // of output.
        CharsetOptions options;
        std::string input;
        GbCharacters characters;
        std::string handedOn, written;
        std::string failure; // "" for none
        // Compared as a whole, so an unexpected note fails a case just as a missing one does.
        std::vector<std::string> notes;
    } cases[] = {
        {"-f UTF-8, GB output",
         {"UTF-8", "", false, OutputText::Gb},
         utf8,
         GbCharacters::Gb18030,
         kTraditional.gb + "\n",
         utf8,
         "",
         {}},
        {"UTF-8 recognised, GB output",
         {"", "", false, OutputText::Gb},
         utf8,
         GbCharacters::Gb18030,
         kTraditional.gb + "\n",
         utf8,
         "",
         {}},
        {"-f GBK written back in GBK",
         {"GBK", "", false, OutputText::Gb},
         "\x80\x82\x83",
         GbCharacters::Gb18030,
         "\xA2\xE3\x82\x83",
         "\x80\x82\x83",
         "",
         {}},
        {"-f GB18030 written as it is",
         {"GB18030", "", false, OutputText::Gb},
         kSmile.gb + "\n",
         GbCharacters::Gb18030,
         kSmile.gb + "\n",
         kSmile.gb + "\n",
         "",
         {}},
        {"-t GBK counts what GBK cannot hold",
         {"UTF-8", "GBK", false, OutputText::Gb},
         kSmile.utf8 + kZhong.utf8 + kU0080.utf8,
         GbCharacters::Gb18030,
         kSmile.gb + kZhong.gb + kU0080.gb,
         "?" + kZhong.gb + "?",
         "",
         {"out: 2 characters with no GBK form written as '?'"}},
        {"GB2312 bytes as they are",
         {"", "", false, OutputText::Gb},
         kZhong.gb + "\n",
         GbCharacters::Gb2312,
         kZhong.gb + "\n",
         kZhong.gb + "\n",
         "",
         {}},
        {"-f GB2312 reads UTF-8 as GB2312 bytes",
         {"GB2312", "", false, OutputText::Gb},
         kZhong.utf8,
         GbCharacters::Gb2312,
         kZhong.utf8,
         kZhong.utf8,
         "",
         {"in looks like UTF-8 text; it was read as GB2312 (use -f UTF-8)"}},
        {"HZ output stops at a character GB2312 lacks",
         {"UTF-8", "", false, OutputText::Hz},
         "a\n" + kZhong.utf8 + utf8,
         GbCharacters::Gb2312,
         "a\n" + kZhong.gb,
         "a\n" + kZhong.gb,
         "in:2:2: U+5011 (\xE5\x80\x91) has no GB2312 form",
         {}},
        {"GB<->HZ stops at a character GB2312 lacks",
         {"", "", false, OutputText::GbOrHz},
         kSmile.utf8,
         GbCharacters::Gb2312,
         "",
         "",
         "in:1:1: U+1F600 (\xF0\x9F\x98\x80) has no GB2312 form (its start was read as UTF-8; "
         "use -f GB2312)",
         {}},
        {"HZ output with -c leaves them out and counts them",
         {"UTF-8", "", true, OutputText::Hz},
         kSmile.utf8 + kZhong.utf8 + kU0080.utf8,
         GbCharacters::Gb2312,
         kZhong.gb,
         kZhong.gb,
         "",
         {"in: 2 characters with no GB2312 form left out"}},
        {"GB output with -c leaves out only invalid bytes",
         {"UTF-8", "", true, OutputText::Gb},
         kSmile.utf8 + "\xFF" + kU0080.utf8,
         GbCharacters::Gb18030,
         kSmile.gb + kU0080.gb,
         kSmile.utf8 + kU0080.utf8,
         "",
         {"in: 1 invalid UTF-8 byte sequence left out"}},
        {"a private-use character without a GB18030 code",
         {"UTF-8", "", false, OutputText::Gb},
         "\xEE\x9E\x8D",
         GbCharacters::Gb18030,
         "",
         "",
         "in:1:1: U+E78D (\xEE\x9E\x8D) has no GB18030 form",
         {}},
    };
    for (const auto& c : cases) {
        // A single pass per case is enough here; the read and piece sizes are varied in the two
        // tests above.
        SCOPED_TRACE(c.name);
        const FilterRun r = throughFilter(c.options, c.input);
        EXPECT_EQ(r.characters, c.characters);
        EXPECT_EQ(r.handedOn, c.handedOn);
        EXPECT_EQ(r.written, c.written);
        // Turns "no failure" into the empty text the cases use for it.
        EXPECT_EQ(r.failure.value_or(""), c.failure);
        EXPECT_EQ(r.notes, c.notes);
    }
}

} // namespace
} // namespace tesselin::charsets
