#pragma once
// A scratch directory for the tests that run on real files, removed with all it holds, and a
// snapshot of a directory tree (every entry's type, permission bits and bytes or link target),
// so that a test can say "nothing in here changed, and nothing was left behind".

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesselin::test {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline mode_t permissionBits(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class ScratchDir {
public:
    ScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tesselin-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file's bytes in a snapshot: the bytes themselves when short, else their length and hash
// (so that a failed comparison of large files stays readable and cheap).
inline std::string shownBytes(const std::string& bytes)
{
    if (bytes.size() <= 256) return bytes;
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry under a directory, by relative path: "file 644 <bytes>", "link -> target",
// "dir 755", "other". Symlinks are not followed.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const std::string& dir)
{
    namespace fs = std::filesystem;
    Snapshot entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string full = it->path().string();
        const std::string name = it->path().lexically_relative(dir).string();
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) continue;
        std::ostringstream entry;
        if (S_ISLNK(st.st_mode)) {
            entry << "link -> " << fs::read_symlink(it->path(), ec).string();
        } else if (S_ISREG(st.st_mode)) {
            entry << "file " << std::oct << (st.st_mode & 07777) << " " << std::dec
                  << shownBytes(readFile(full));
        } else if (S_ISDIR(st.st_mode)) {
            entry << "dir " << std::oct << (st.st_mode & 07777);
        } else {
            entry << "other";
        }
        entries[name] = entry.str();
    }
    return entries;
}

} // namespace tesselin::test
