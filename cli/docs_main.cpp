// tesselin-cli-docs: writes what the build makes from the table of options.
//   tesselin-cli-docs man TEMPLATE VERSION   the man page, its @OPTIONS@ and @PROJECT_VERSION@
//   tesselin-cli-docs bash TEMPLATE          the bash completion, its @OPTION_TABLE@ filled
//   tesselin-cli-docs zsh | fish             the completion for that shell
// The result goes to standard output; exit 1 when a template cannot be read or a write fails.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "cli/option_docs.h"

namespace {

std::optional<std::string> readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tesselin::cli;
    const std::string_view what = argc > 1 ? argv[1] : "";
    std::string out;
    if ((what == "man" && argc == 4) || (what == "bash" && argc == 3)) {
        const auto text = readAll(argv[2]);
        if (!text) {
            std::fprintf(stderr, "tesselin-cli-docs: cannot read %s\n", argv[2]);
            return 1;
        }
        out = what == "man"
                  ? filled(filled(*text, "OPTIONS", manOptions()), "PROJECT_VERSION", argv[3])
                  : filled(*text, "OPTION_TABLE", bashOptionTable());
    } else if (what == "zsh" && argc == 2) {
        out = zshCompletion();
    } else if (what == "fish" && argc == 2) {
        out = fishCompletion();
    } else {
        std::fputs("usage: tesselin-cli-docs man TEMPLATE VERSION | bash TEMPLATE | zsh | fish\n",
                   stderr);
        return 2;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fclose(stdout) != 0)
        return 1;
    return 0;
}
