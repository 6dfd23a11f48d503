#include "engine/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesselin {

namespace {

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symlinks from path to the file they name (which may not exist yet).
bool resolveLinks(std::string path, std::string& target, int& error)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) {
            error = errno;
            return false;
        }
        const std::string to(link, static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : directoryOf(path).append("/").append(to);
    }
    error = ELOOP;
    return false;
}

mode_t creationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::fail()
{
    error_ = errno;
    return false;
}

bool OutputFile::open(const char* path)
{
    if (path == nullptr || *path == '\0') {
        error_ = ENOENT;
        return false;
    }
    if (!resolveLinks(path, target_, error_)) return false;

    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail();
    if (exists && S_ISDIR(st.st_mode)) {
        error_ = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        return fd_ >= 0 || fail();
    }
    if (exists) {
        // The user must be able to write the file itself, not only its directory.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return fail();
        ::close(probe);
    }

    temporary_ = directoryOf(target_) + "/.tesselin-XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        temporary_.clear();
        return fail();
    }
    // A replaced file keeps its permission bits and owner; a new one gets a plain create's.
    ::fchmod(fd_, exists ? (st.st_mode & 07777) : creationMode());
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        static_cast<void>(::fchown(fd_, st.st_uid, st.st_gid));
        ::fchmod(fd_, st.st_mode & 07777);
    }
    return true;
}

bool OutputFile::commit()
{
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = errno;
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    if (temporary_.empty()) return true;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::abandon()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

} // namespace tesselin
