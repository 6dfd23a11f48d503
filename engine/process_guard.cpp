#include "engine/process_guard.h"

#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

#include "engine/temporary_names.h"

namespace tesselin {

namespace {

// True when the descriptor was closed and now holds /dev/null, opened for `flags`.
bool reopenIfClosed(int fd, int flags)
{
    if (::fcntl(fd, F_GETFD) >= 0) return false;
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        // A lower descriptor was closed too and took the file; it is filled in its own turn.
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

void onTerminatingSignal(int signal)
{
    removeHeldTemporaryNames();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

ClosedStandardDescriptors openClosedStandardDescriptors()
{
    ClosedStandardDescriptors closed;
    closed.input = reopenIfClosed(STDIN_FILENO, O_WRONLY);
    closed.output = reopenIfClosed(STDOUT_FILENO, O_RDONLY);
    closed.error = reopenIfClosed(STDERR_FILENO, O_RDONLY);
    return closed;
}

void removeTemporariesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onTerminatingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace tesselin
