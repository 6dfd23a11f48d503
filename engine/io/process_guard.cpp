#include "engine/io/process_guard.h"

#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

#include "engine/io/temporary_names.h"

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

// The signals below SIGRTMIN whose default action ends the process (signal(7): "Term" and
// "Core"). SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

// What each signal did before the handler was installed; written before the handler is, read
// by it.
struct sigaction previousActions[NSIG];

// A fault of the running instruction, which the kernel raises again when the instruction runs
// again after the handler returns.
bool repeatsByItself(int signal, const siginfo_t* info)
{
    const bool fault =
        signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    return fault && info != nullptr && info->si_code > 0;
}

// Async-signal-safe: unlinkat, sigaction and raise only. Every ending signal is blocked while
// it runs, so the removal is never interrupted by another of them.
void onEndingSignal(int signal, siginfo_t* info, void*)
{
    removeHeldTemporaryNames();
    ::sigaction(signal, &previousActions[signal], nullptr);
    // Sent again, to act once the handler returns (the signal is blocked until then), unless
    // the faulting instruction sends it again by itself.
    if (!repeatsByItself(signal, info)) ::raise(signal);
}

// One sigaction call a signal where nothing was installed before, since there are some sixty
// of them. Until the previous action is stored, the handler finds the default one there.
void installOn(int signal)
{
    struct sigaction action {};
    action.sa_sigaction = onEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction == onEndingSignal) return; // again
    previousActions[signal] = old;
    if (old.sa_handler == SIG_IGN) ::sigaction(signal, &old, nullptr); // stays ignored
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
    for (const int signal : kEndingSignals)
        installOn(signal);
    // The real-time signals end the process too; those below SIGRTMIN are the C library's own.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        installOn(signal);
}

} // namespace tesselin
