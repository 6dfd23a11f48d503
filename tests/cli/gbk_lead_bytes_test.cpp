// The lead bytes of GBK and GB18030 (0x81-0xA0), which begin no GB2312 character: what each
// command does with them, as the README and --help say it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string output;   // the OUTPUT file
    std::string rejected; // the --rejected file
    std::string errors;   // standard error
    std::string input;    // the INPUT file's name
    std::string outputName;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `tesselin-cli COMMAND --lf --rejected R [OPTIONS] IN OUT` on `input`, standard error to
// a file.
Outcome runOn(const std::string& command, const std::string& input,
              const std::vector<std::string>& options = {})
{
    const fs::path dir =
        fs::temp_directory_path() / ("tesselin-gbk-" + std::to_string(::getpid()) + "-" + command);
    fs::create_directories(dir);
    const fs::path in = dir / "in", out = dir / "out", rejected = dir / "rejected",
                   errors = dir / "errors";
    std::ofstream(in, std::ios::binary) << input;

    std::vector<std::string> args{TESSELIN_CLI, command, "--lf", "--rejected", rejected};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in.string(), out.string()});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Outcome run;
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, TESSELIN_CLI, &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.output = readFile(out);
    run.rejected = readFile(rejected);
    run.errors = readFile(errors);
    run.input = in.string();
    run.outputName = out.string();
    fs::remove_all(dir);
    return run;
}

struct Case {
    const char* what;
    const char* command;
    std::string input;  // "@" stands for the lead byte under test
    std::string output; // likewise
    std::string rejected;
    std::optional<std::string> errors; // none: what format says about its rejected bytes varies
    bool unchanged = false; // neither encoding found: the note that OUTPUT was not made ends it
};

std::string withLead(std::string text, char lead)
{
    for (char& c : text)
        if (c == '@') c = lead;
    return text;
}

TEST(GbkLeadBytes, EachCommandDoesWhatTheHelpSays)
{
    const std::string zhong = "\xD6\xD0"; // a GB2312 character, HZ form "VP"
    const std::string a = "\xB0\xA1";     // another, HZ form "0!"
    const Case cases[] = {
        {"format rejects the byte; the letter after it stays", "format", zhong + "@A",
         zhong + "A\n", "@", std::nullopt},
        {"format: the byte after it is read on its own", "format", zhong + "@" + a,
         zhong + a + "\n", "@", std::nullopt},
        {"convert writes it into the HZ output, spaced from ASCII", "convert", zhong + "@A\n",
         "~{VP~}@ A\n", "", ""},
        {"convert: the byte after it is read on its own", "convert", zhong + "@" + a,
         "~{VP~}@~{0!~}", "", ""},
        {"convert: it does not decide for GB", "convert", "@A\n", "", "",
         "No GB or HZ words are found in the file!\n", true},
        {"convert of HZ copies it outside a stretch", "convert", "~{VP~}@\n", zhong + "@\n", "",
         ""},
        {"convert of HZ: inside a stretch it is an error", "convert", "~{VP~}~{VP@VP~}\n",
         zhong + zhong + zhong + "\n", "", "Error in HZ file at line 1, near @\n"},
    };
    for (int byte = 0x81; byte <= 0xA0; ++byte) {
        const char lead = static_cast<char>(byte);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", byte 0x" << std::hex << byte);
            const Outcome run = runOn(c.command, withLead(c.input, lead));
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.output, withLead(c.output, lead));
            EXPECT_EQ(run.rejected, withLead(c.rejected, lead));
            // Read as GB2312, such an input is named after the run, with the option to use.
            const std::string hint = "tesselin-cli: " + run.input +
                                     " holds GBK or GB18030 lead bytes (0x81-0xA0); it was "
                                     "read as GB2312 (use -f GB18030)\n";
            const std::string note = c.unchanged
                                         ? "tesselin-cli: " + run.input + ": no GB or HZ text; " +
                                               run.outputName + " not made\n"
                                         : "";
            if (c.errors) {
                EXPECT_EQ(run.errors, withLead(*c.errors, lead) + hint + note);
            } else {
                EXPECT_NE(run.errors.find(hint), std::string::npos) << run.errors;
            }
        }
    }
}

// The note is decided from the same bytes at every -j: any byte 0x81-0xA0 before the 0x1A that
// ends the input, never one after it; UTF-8 in the first 64 KiB is read as UTF-8, with no note.
TEST(GbkLeadBytes, TheNoteIsTheSameAtEveryJobCount)
{
    // UTF-8 of 文 holds no GB character for convert to decide by.
    const char* const kNoGbOrHz = "No GB or HZ words are found in the file!\n";
    std::string utf8; // 文, whose later bytes are 0x96 and 0x87, in lines
    while (utf8.size() < (std::size_t{3} << 20))
        utf8 += std::string(20, 'a') + "\xE6\x96\x87\xE6\x96\x87\n";
    std::string gb;
    while (gb.size() < (std::size_t{3} << 20))
        gb += "\xD6\xD0\xCE\xC4 abc\n";
    const std::string gbk = "\x81\x40\n";
    const struct {
        const char* what;
        std::string input;
        const char* note;        // "" for none
        const char* before = ""; // what convert says first
        bool unchanged = false;  // neither encoding found: the note that OUTPUT was not made
    } cases[] = {
        {"utf8 with a stray byte near byte 10,000",
         utf8.substr(0, 10000) + "\xFF" + utf8.substr(10000),
         " holds GBK or GB18030 lead bytes (0x81-0xA0); it was read as GB2312 (use -f GB18030)\n",
         kNoGbOrHz, true},
        {"utf8, read as UTF-8", utf8, ""},
        {"gbk lead bytes 20 KB after the 0x1A",
         gb.substr(0, 1000) + "\x1A" + gb.substr(0, 20000) + gbk + gb, ""},
        {"gbk lead bytes 150 KB after the 0x1A",
         gb.substr(0, 1000) + "\x1A" + gb.substr(0, 150000) + gbk + gb, ""},
        {"gbk lead bytes 2 MB in", gb.substr(0, 2000000) + gbk + gb,
         " holds GBK or GB18030 lead bytes (0x81-0xA0); it was read as GB2312 (use -f GB18030)\n"},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "2", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            const Outcome run = runOn("convert", c.input, {"-j", jobs});
            EXPECT_EQ(run.exitCode, 0);
            const std::string note = *c.note == '\0' ? "" : "tesselin-cli: " + run.input + c.note;
            const std::string unchanged = c.unchanged ? "tesselin-cli: " + run.input +
                                                            ": no GB or HZ text; " +
                                                            run.outputName + " not made\n"
                                                      : "";
            EXPECT_EQ(run.errors, c.before + note + unchanged);
        }
    }
}

} // namespace
