#include "engine/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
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

// ".tesselin-" and six random letters and digits, as mkstemp names its files.
std::string hiddenName()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = (seed >> (4 * i)) & 0xFF;
    }
    std::string name = ".tesselin-";
    for (const unsigned char r : bytes)
        name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// True when the directory carries the append-only attribute (chattr +a).
bool appendOnly(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    ::close(fd);
    return set;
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
    directory_ = directoryOf(target_);
    replaces_ = exists;
    if (exists) {
        // The user must be able to write the file itself, not only its directory.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return fail();
        ::close(probe);
        // In an append-only directory no name can be replaced or removed: the rename at the end
        // would fail and leave the temporary file behind.
        if (appendOnly(directory_)) {
            error_ = EPERM;
            return false;
        }
    }
    if (!openTemporary()) return false;

    // A replaced file keeps its permission bits and owner; a new one gets a plain create's.
    ::fchmod(fd_, exists ? (st.st_mode & 07777) : creationMode());
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        static_cast<void>(::fchown(fd_, st.st_uid, st.st_gid));
        ::fchmod(fd_, st.st_mode & 07777);
    }
    return true;
}

bool OutputFile::openTemporary()
{
    // Naming an unnamed file goes through /proc/self/fd (linkat with AT_EMPTY_PATH needs a
    // privilege), so without /proc the temporary file gets its name at once.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
        // Filesystems and kernels without O_TMPFILE refuse it in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail();
    }
    temporary_ = directory_ + "/.tesselin-XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        temporary_.clear();
        return fail();
    }
    return true;
}

// Gives the unnamed temporary file a fresh hidden name beside the target.
bool OutputFile::nameTemporary()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory_ + "/" + hiddenName();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            unnamed_ = false;
            return true;
        }
        if (errno != EEXIST) return fail();
    }
    error_ = EEXIST;
    return false;
}

bool OutputFile::replaceTarget()
{
    if (unnamed_ && !replaces_) {
        // A new file: its name appears only now, complete. If another program created the file
        // meanwhile, it is replaced like any existing one.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            unnamed_ = false;
            created_ = true;
            return true;
        }
        if (errno != EEXIST) return fail();
    }
    if (unnamed_ && !nameTemporary()) return false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

bool OutputFile::commit()
{
    const bool direct = !unnamed_ && temporary_.empty();
    if (direct) {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || fail();
    }
    // A file that replaces another gets its temporary name first, so that it is closed before
    // it is put in place: a failed close (where writes are only checked then) leaves the old
    // file untouched. A new file is linked in whole while still open, and removed again if the
    // close fails.
    if (unnamed_ && replaces_ && !nameTemporary()) {
        abandon();
        return false;
    }
    if (!unnamed_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            error_ = errno;
            ::unlink(temporary_.c_str());
            temporary_.clear();
            return false;
        }
        return replaceTarget();
    }
    const bool placed = replaceTarget();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && placed) {
        // Filesystems with O_TMPFILE report write errors at the write, not at the close; should
        // one report it here, a file this run created is taken away again.
        error_ = errno;
        if (created_) ::unlink(target_.c_str());
        return false;
    }
    return placed;
}

void OutputFile::abandon()
{
    if (fd_ >= 0) ::close(fd_); // an unnamed temporary file vanishes with its descriptor
    fd_ = -1;
    unnamed_ = false;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

} // namespace tesselin
