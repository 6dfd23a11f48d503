// The input's text conventions: CR LF reaches the scanner as LF, 0x1A ends the input, and the
// result does not depend on how the source cuts its bytes into pieces.

#include <string>

#include <gtest/gtest.h>

#include "engine/conversion.h"
#include "engine/text_input.h"

namespace {

using tesselin::ByteSource;
using tesselin::TextInput;

// Hands out at most `piece` bytes a read, to put every byte at a piece boundary.
class TrickleSource final : public ByteSource {
public:
    TrickleSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    long read(char* buf, std::size_t cap) override
    {
        const std::size_t k = std::min({cap, piece_, bytes_.size() - pos_});
        bytes_.copy(buf, k, pos_);
        pos_ += k;
        return static_cast<long>(k);
    }
    bool rewind() override
    {
        pos_ = 0;
        return true;
    }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

std::string readAll(TextInput& input, std::size_t cap)
{
    std::string text;
    std::string buf(cap, '\0');
    for (long n; (n = input.read(buf.data(), cap)) > 0;)
        text.append(buf.data(), static_cast<std::size_t>(n));
    return text;
}

struct TextCase {
    const char* name;
    std::string raw;
    std::string text;
};

TEST(TextInput, ConventionsHoldForEveryPieceSize)
{
    const TextCase cases[] = {
        {"crlf becomes lf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr stays", "a\rb\r", "a\rb\r"},
        {"cr cr lf keeps the first", "a\r\r\nb", "a\r\nb"},
        {"ctrl-z ends the input",
         "ab\x1A"
         "cd\r\n",
         "ab"},
        {"cr before ctrl-z stays", "ab\r\x1A\n", "ab\r"},
        {"nul is ordinary", std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
        {"only a cr", "\r", "\r"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1, 2, 3, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TrickleSource source(c.raw, piece);
            TextInput input(source);
            EXPECT_EQ(readAll(input, 2), c.text);
            ASSERT_TRUE(input.rewind());
            EXPECT_EQ(readAll(input, 4096), c.text) << "after a rewind";
        }
    }
}

// A run driven by the in-memory entry; the output file's line ends are CR LF.
std::string format(const std::string& input, int fixedMode = 1)
{
    tesselin::RunSettings settings;
    settings.fixedMode = fixedMode;
    return tesselin::convertBytes(settings, input, tesselin::kFormatCommand).output;
}

TEST(RunDriver, CrLfInputGivesTheSameOutputAsLf)
{
    const std::string lf = "  ab\xD6\xD0\n\ncd ef\n  \xCE\xC4\n";
    std::string crlf;
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const int fixed : {0, 1}) {
        EXPECT_EQ(format(crlf, fixed), format(lf, fixed));
        EXPECT_EQ(tesselin::convertBytes({}, crlf, tesselin::kConvertCommand).output,
                  tesselin::convertBytes({}, lf, tesselin::kConvertCommand).output);
    }
}

TEST(RunDriver, EveryLineEndIsCrLfOrLfOnRequest)
{
    const std::string input = "ab\n\n\xD6\xD0\n\ncd\n";
    const auto crlf = tesselin::convertBytes({}, input, tesselin::kFormatCommand);
    EXPECT_EQ(crlf.output, "ab\r\n\r\n\xD6\xD0\r\n\r\ncd");
    const auto lf =
        tesselin::convertBytes({}, input, tesselin::kFormatCommand, tesselin::LineEnd::Lf);
    EXPECT_EQ(lf.output, "ab\n\n\xD6\xD0\n\ncd");
}

TEST(RunDriver, EmptyInput)
{
    const auto formatted = tesselin::convertBytes({}, "", tesselin::kFormatCommand);
    EXPECT_EQ(formatted.result, tesselin::kRunDone);
    EXPECT_EQ(formatted.output, "");
    EXPECT_EQ(formatted.diagnostics, "");
    const auto converted = tesselin::convertBytes({}, "", tesselin::kConvertCommand);
    EXPECT_EQ(converted.result, tesselin::kRunDone);
    EXPECT_EQ(converted.output, "");
    EXPECT_EQ(converted.diagnostics, "No GB or HZ words are found in the file!\n");
}

TEST(RunDriver, EachRunStartsFromTheInitialState)
{
    // A Format run at width 4 that ends inside an HZ stretch, then runs that must not notice it.
    tesselin::RunSettings narrow{4, 0, 1};
    const std::string gbLine(100, '\xB0');
    const auto first = tesselin::convertBytes(narrow, "\n" + gbLine, tesselin::kFormatCommand);
    const auto alone = tesselin::convertBytes({}, gbLine, tesselin::kConvertCommand);
    const auto again = tesselin::convertBytes(narrow, "\n" + gbLine, tesselin::kFormatCommand);
    EXPECT_EQ(again.output, first.output);
    // 50 GB characters wrap at 80 columns: 40 on the first line, whatever width ran before.
    EXPECT_EQ(alone.output, "~{" + std::string(80, '0') + "~}\r\n~{" + std::string(20, '0') + "~}");
}

} // namespace
