#include "engine/io/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/io/caller_descriptors.h"
#include "engine/io/temporary_names.h"

namespace tesselin {

namespace {

// A symlink chain longer than this is a loop, as the kernel counts.
constexpr int kMaxLinkHops = 40;

// A path's directory part and last name: "a/b" is ("a", "b"), "b" is (".", "b"), "/b" is
// ("/", "b"), "a/" is ("a", "").
std::pair<std::string, std::string> splitPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    const std::string_view directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    return {std::string(directory), std::string(path.substr(slash + 1))};
}

bool allDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A sticky directory that others may write: anyone may plant a name there, and only its owner
// or the directory's owner is trusted with one (the kernel's fs.protected_* rules).
bool othersMayPlant(const struct stat& directory)
{
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

bool trusted(uid_t owner, const struct stat& directory)
{
    return owner == ::geteuid() || owner == directory.st_uid;
}

// A descriptor closed when it goes.
struct Descriptor {
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    bool valid() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    int fd;
};

// The names of a path in order, without empty ones ("a//b/" is "a", "b").
std::vector<std::string> componentsOf(std::string_view path)
{
    std::vector<std::string> names;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty()) names.emplace_back(name);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return names;
}

// The number of the process's own descriptor that (directory, name) names, or -1: /dev/stdout
// and its kin, /dev/fd/N, /proc/self/fd/N. The directory is known by its path when /proc is
// missing (the links in /dev then lead nowhere) and by its inode when it is mounted, so that
// any path to it counts.
int ownDescriptor(const std::string& directoryPath, const std::string& name, int directory)
{
    if (directoryPath == "/dev") {
        if (name == "stdin") return 0;
        if (name == "stdout") return 1;
        if (name == "stderr") return 2;
    }
    if (!allDigits(name)) return -1;
    const int number = std::stoi(name);
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd";
    for (const char* path : {"/dev/fd", "/proc/self/fd", "/proc/thread-self/fd"}) {
        if (directoryPath == path) return number;
    }
    if (directoryPath == own) return number;
    struct stat here {};
    if (::fstat(directory, &here) != 0) return -1;
    for (const char* path : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat fdDirectory {};
        if (::stat(path, &fdDirectory) == 0 && sameInode(here, fdDirectory)) return number;
    }
    return -1;
}

// True when the process may link a file without a name in by its descriptor alone (linkat
// with AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH), or through /proc/self/fd.
bool canLinkUnnamed()
{
    if (::access("/proc/self/fd", X_OK) == 0) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[0].effective & (1U << CAP_DAC_READ_SEARCH)) != 0;
}

// Gives the file without a name open on fd the name `name` in `directory`; 0 or the errno.
int linkUnnamed(int fd, int directory, const char* name)
{
    if (::linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// ".tesselin-" and six random letters and digits, as mkstemp names its files.
std::string hiddenName()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761U + ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = (seed >> (4 * i)) & 0xFF;
    }
    std::string name = ".tesselin-";
    for (const unsigned char r : bytes)
        name += kLetters[r % (sizeof kLetters - 1)];
    return name;
}

// True when the directory carries the append-only attribute (chattr +a).
bool appendOnly(int directory)
{
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    ::close(fd);
    return set;
}

// Copies the extended attributes that are not ACLs (user.*, security.*, and trusted.* for
// root) from one file to another, each as far as the user may set it.
void copyExtendedAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (std::string_view(name).starts_with("system.posix_acl_")) continue; // libacl's
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length));
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0) continue;
        static_cast<void>(::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0));
    }
}

} // namespace

OutputFile::~OutputFile()
{
    abandon();
    if (directory_ >= 0) ::close(directory_);
}

bool OutputFile::fail(int error, Refusal refusal)
{
    error_ = error;
    refusal_ = refusal;
    return false;
}

bool OutputFile::open(const char* path, bool syncBeforeReplace, const CallerDescriptors* caller)
{
    sync_ = syncBeforeReplace;
    caller_ = caller;
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    if (!findTarget(path)) return false;
    if (strategy_ == Strategy::Direct) return true;
    if (exists_) return openExisting(target_);
    return openTemporary();
}

// Opens the directory `path` names (relative to `base` unless absolute) as directory_, with
// dirStat_: one name at a time, each opened with O_NOFOLLOW, a symlink read and its target
// walked in turn under the rule for shared directories. `hops` counts the links followed in
// the whole lookup.
bool OutputFile::openDirectory(int base, const std::string& path, int& hops)
{
    const bool absolute = !path.empty() && path.front() == '/';
    Descriptor directory(::openat(base, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat directoryStat {};
    if (!directory.valid() || ::fstat(directory.fd, &directoryStat) != 0) return fail(errno);
    // The names still to walk, the next one last.
    std::vector<std::string> pending = componentsOf(path);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        // ".." is never a link: it leads to the directory's parent, as the kernel walks it.
        const int flags =
            name == ".." ? O_PATH | O_DIRECTORY | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC;
        Descriptor next(::openat(directory.fd, name.c_str(), flags));
        struct stat st {};
        if (!next.valid() || ::fstat(next.fd, &st) != 0) return fail(errno);
        if (S_ISDIR(st.st_mode)) {
            directory = std::move(next);
            directoryStat = st;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return fail(ENOTDIR);
        // The kernel's rule for symlinks in shared directories (fs.protected_symlinks), kept
        // whatever the machine's setting, since the link is followed here and not by it.
        if (othersMayPlant(directoryStat) && !trusted(st.st_uid, directoryStat))
            return fail(EACCES, Refusal::OthersLink);
        if (++hops > kMaxLinkHops) return fail(ELOOP);
        // The link opened above, read by its descriptor: the one whose owner was checked.
        char link[PATH_MAX];
        const ssize_t n = ::readlinkat(next.fd, "", link, sizeof link - 1);
        if (n <= 0) return fail(n < 0 ? errno : ENOENT);
        const std::string_view to(link, static_cast<std::size_t>(n));
        if (to.front() == '/') {
            directory = Descriptor(::openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!directory.valid() || ::fstat(directory.fd, &directoryStat) != 0)
                return fail(errno);
        }
        const std::vector<std::string> names = componentsOf(to);
        pending.insert(pending.end(), names.rbegin(), names.rend());
    }
    if (directory_ >= 0) ::close(directory_);
    directory_ = directory.release();
    dirStat_ = directoryStat;
    return true;
}

// Opens the target's directory and finds the target in it, following symlinks one at a time;
// ends with directory_ and name_ set (and target_ when the target exists), or with the direct
// strategy chosen for one of the process's own descriptors.
bool OutputFile::findTarget(const char* path)
{
    auto [lookup, name] = splitPath(path);
    std::string shown = lookup; // the directory's path as written, to know /dev and /proc/self/fd
    int hops = 0;
    for (;;) {
        // What the last link is relative to: its directory, or the working directory at first.
        const int base = directory_ >= 0 ? directory_ : AT_FDCWD;
        if (!openDirectory(base, lookup, hops)) {
            // Without /proc, /dev/stdout leads to a directory that is not there.
            const int own = ownDescriptor(shown, name, -1);
            if (own < 0 || error_ != ENOENT) return false;
            error_ = 0;
            return useOwnDescriptor(own);
        }
        if (name.empty() || name == "." || name == "..") {
            // "dir/", "dir/.": a directory, or nothing that can be written.
            struct stat st {};
            if (::fstatat(directory_, name.empty() ? "." : name.c_str(), &st, 0) != 0)
                return fail(errno);
            return fail(S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR);
        }
        name_ = name;
        const int own = ownDescriptor(shown, name_, directory_);
        if (own >= 0) return useOwnDescriptor(own);

        struct stat st {};
        if (::fstatat(directory_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return fail(errno);
            exists_ = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists_ = true;
            target_ = st;
            return true;
        }
        if (othersMayPlant(dirStat_) && !trusted(st.st_uid, dirStat_))
            return fail(EACCES, Refusal::OthersLink);
        if (++hops > kMaxLinkHops) return fail(ELOOP);
        char link[PATH_MAX];
        const ssize_t n = ::readlinkat(directory_, name_.c_str(), link, sizeof link - 1);
        if (n <= 0) return fail(n < 0 ? errno : ENOENT);
        const std::string to(link, static_cast<std::size_t>(n));
        const bool absolute = to.front() == '/';
        std::tie(lookup, name) = splitPath(to);
        shown = absolute ? lookup : shown.append("/").append(lookup);
    }
}

bool OutputFile::useOwnDescriptor(int fd)
{
    // Another descriptor of the process (the run's own temporary file, say) is not the
    // caller's: to the caller it is as closed.
    if (caller_ != nullptr && !caller_->contains(fd)) return fail(EBADF);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return fail(EBADF);
    fd_ = fd;
    ownsFd_ = false;
    strategy_ = Strategy::Direct;
    return true;
}

bool OutputFile::openExisting(const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && othersMayPlant(dirStat_) &&
        !trusted(st.st_uid, dirStat_))
        return fail(EACCES, Refusal::OthersFile);
    if (!S_ISREG(st.st_mode)) {
        // A device or a FIFO is written directly. O_NONBLOCK: a FIFO without a reader fails at
        // once instead of blocking the run; the flag is cleared again for the writes.
        fd_ = ::openat(directory_, name_.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return fail(errno,
                        errno == ENXIO && S_ISFIFO(st.st_mode) ? Refusal::NoReader : Refusal::None);
        }
        strategy_ = Strategy::Direct;
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0) return fail(errno);
        if (!sameInode(opened, st)) return fail(EAGAIN); // swapped since it was looked at
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
        return true;
    }
    // The user must be able to write the file itself, not only its directory.
    if (::faccessat(directory_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    // In an append-only directory no name can be replaced or removed: the rename at the end
    // would fail and leave the temporary file behind.
    if (appendOnly(directory_)) return fail(EPERM);
    // The old file, opened to read its metadata (for writing when it may not be read).
    int old = ::openat(directory_, name_.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (old < 0 && errno == EACCES) {
        old = ::openat(directory_, name_.c_str(),
                       O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (old < 0) return fail(errno);
    struct stat opened {};
    if (::fstat(old, &opened) != 0 || !sameInode(opened, st)) {
        const int error = errno;
        ::close(old);
        return fail(sameInode(opened, st) ? error : EAGAIN);
    }
    const bool made = openTemporary();
    if (made) copyMetadata(old);
    ::close(old);
    return made;
}

bool OutputFile::openTemporary()
{
    // A new file is made as open(O_CREAT, 0666) would make it (umask, default ACL); a file
    // that replaces another gets the old file's metadata once it exists, and is private until
    // then.
    const mode_t mode = exists_ ? 0600 : 0666;
    if (canLinkUnnamed()) {
        fd_ = ::openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            strategy_ = exists_ ? Strategy::UnnamedReplacing : Strategy::UnnamedNew;
            return true;
        }
        if (errno == EACCES) return fail(errno, Refusal::DirectoryNotWritable);
        // Filesystems and kernels without O_TMPFILE refuse it in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName();
        // Held before it exists, so that a signal at any moment finds it.
        heldSlot_ = holdTemporaryName(directory_, name.c_str());
        fd_ = ::openat(directory_, name.c_str(),
                       O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temporary_ = name;
            strategy_ = Strategy::NamedTemporary;
            return true;
        }
        const int error = errno;
        releaseTemporaryName(heldSlot_);
        heldSlot_ = -1;
        if (error == EACCES) return fail(error, Refusal::DirectoryNotWritable);
        // A directory that is there and still makes no file (/proc, even for root): ENOENT
        // tells only that the name cannot be made.
        struct stat directory {};
        if (error == ENOENT && ::fstat(directory_, &directory) == 0 && directory.st_nlink > 0)
            return fail(error, Refusal::DirectoryNotWritable);
        if (error != EEXIST) return fail(error);
    }
    return fail(EEXIST);
}

// A replaced file keeps its owner and group (as far as the user may give them), its ACL, its
// extended attributes and its permission bits, the last because a change of owner clears the
// set-user-ID and set-group-ID bits.
void OutputFile::copyMetadata(int from)
{
    if (target_.st_uid != ::geteuid() || target_.st_gid != ::getegid())
        static_cast<void>(::fchown(fd_, target_.st_uid, target_.st_gid));
    if (acl_t acl = ::acl_get_fd(from)) {
        static_cast<void>(::acl_set_fd(fd_, acl));
        ::acl_free(acl);
    }
    copyExtendedAttributes(from, fd_);
    static_cast<void>(::fchmod(fd_, target_.st_mode & 07777));
}

bool OutputFile::isFile(const struct stat& st) const
{
    struct stat mine {};
    if (strategy_ == Strategy::Direct) return ::fstat(fd_, &mine) == 0 && sameInode(mine, st);
    return exists_ && sameInode(target_, st);
}

bool OutputFile::sharesNameWith(const OutputFile& other) const
{
    if (strategy_ != Strategy::Direct && other.strategy_ != Strategy::Direct &&
        sameInode(dirStat_, other.dirStat_) && name_ == other.name_)
        return true;
    struct stat st {};
    if (other.strategy_ == Strategy::Direct) {
        if (::fstat(other.fd_, &st) != 0) return false;
    } else if (other.exists_) {
        st = other.target_;
    } else {
        return false;
    }
    return isFile(st);
}

// Gives the unnamed temporary file a fresh hidden name beside the target.
bool OutputFile::nameTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName();
        heldSlot_ = holdTemporaryName(directory_, name.c_str());
        const int error = linkUnnamed(fd_, directory_, name.c_str());
        if (error == 0) {
            temporary_ = name;
            return true;
        }
        releaseTemporaryName(heldSlot_);
        heldSlot_ = -1;
        if (error != EEXIST) return fail(error);
    }
    return fail(EEXIST);
}

void OutputFile::closeFd()
{
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
}

bool OutputFile::dropBlocksAfterEnd()
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && ::ftruncate(fd_, st.st_size) == 0;
}

bool OutputFile::finish()
{
    const auto failed = [this](int error) {
        abandon();
        return fail(error);
    };
    switch (strategy_) {
    case Strategy::None:
        return fail(EBADF);
    case Strategy::Direct:
        if (ownsFd_) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) return fail(errno);
        }
        return true;
    case Strategy::UnnamedNew:
        // Linked in whole while still open; see putInPlace.
        return dropBlocksAfterEnd() || failed(errno);
    case Strategy::UnnamedReplacing:
    case Strategy::NamedTemporary: {
        if (!dropBlocksAfterEnd()) return failed(errno);
        // The new data reach the disk before they replace the old, so that a power loss
        // cannot leave an empty file where the old one was. The file is named and closed
        // before the rename: a failed close (where writes are only checked then) leaves the
        // old file untouched.
        const bool replaces = exists_ || strategy_ == Strategy::UnnamedReplacing;
        if (replaces && sync_ && ::fdatasync(fd_) != 0) return failed(errno);
        if (strategy_ == Strategy::UnnamedReplacing && !nameTemporary()) return failed(error_);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return failed(errno);
        return true;
    }
    }
    return true;
}

bool OutputFile::putInPlace()
{
    switch (strategy_) {
    case Strategy::None:
        return fail(EBADF);
    case Strategy::Direct:
        return true;
    case Strategy::UnnamedNew:
        return linkInNew();
    case Strategy::UnnamedReplacing:
    case Strategy::NamedTemporary:
        return renameOverTarget();
    }
    return true;
}

// A new file: its name appears only now, complete. If another program created the file
// meanwhile, it is replaced like any existing one.
bool OutputFile::linkInNew()
{
    const int error = linkUnnamed(fd_, directory_, name_.c_str());
    if (error == EEXIST) {
        if (!nameTemporary()) {
            abandon();
            return false;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            abandon();
            return fail(errno);
        }
        return renameOverTarget();
    }
    if (error != 0) {
        abandon();
        return fail(error);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        // Filesystems with O_TMPFILE report write errors at the write, not at the close; should
        // one report it here, the file this run created is taken away again.
        const int closeError = errno;
        ::unlinkat(directory_, name_.c_str(), 0);
        return fail(closeError);
    }
    strategy_ = Strategy::None;
    return true;
}

bool OutputFile::renameOverTarget()
{
    const bool renamed = ::renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) == 0;
    const int error = errno;
    if (!renamed) ::unlinkat(directory_, temporary_.c_str(), 0);
    releaseTemporaryName(heldSlot_);
    heldSlot_ = -1;
    temporary_.clear();
    strategy_ = Strategy::None;
    return renamed || fail(error);
}

void OutputFile::abandon()
{
    closeFd(); // an unnamed temporary file vanishes with its descriptor
    if (!temporary_.empty()) ::unlinkat(directory_, temporary_.c_str(), 0);
    releaseTemporaryName(heldSlot_);
    heldSlot_ = -1;
    temporary_.clear();
    if (strategy_ != Strategy::Direct) strategy_ = Strategy::None;
}

} // namespace tesselin
