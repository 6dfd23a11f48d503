#include "engine/io/unnamed_temporary.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tesselin {

int openUnnamedTemporary()
{
    const char* base = std::getenv("TMPDIR");
    const std::string directory = base != nullptr && *base != '\0' ? base : "/tmp";
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // The name lives from the create to the unlink; every signal waits till it is gone, so
    // that none can end the process in between and leave the file.
    std::string name = directory + "/.tesselin-spool-XXXXXX";
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    const int error = errno;
    if (named >= 0) ::unlink(name.c_str());
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return named;
}

} // namespace tesselin
