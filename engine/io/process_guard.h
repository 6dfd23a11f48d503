#pragma once
// What a front end does once, first thing (after recording the descriptors it inherited,
// CallerDescriptors::openNow): keep the standard descriptors from being reused by the run's
// own files, and have the temporary files of running outputs removed when a signal ends the
// process.

namespace tesselin {

// Which of the standard descriptors were closed at start.
struct ClosedStandardDescriptors {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file of the
// run takes its number (the temporary output as fd 1 would receive the rejected bytes). A
// closed input gets /dev/null for writing and a closed output or error stream for reading:
// every read and write there fails with EBADF as it would on the closed descriptor, instead
// of reading nothing or writing into the void.
ClosedStandardDescriptors openClosedStandardDescriptors();

// On every signal whose default action ends the process (SIGHUP, SIGINT, SIGTERM, SIGPIPE,
// SIGXFSZ, SIGQUIT, SIGUSR1, SIGALRM, SIGABRT, SIGSEGV, the real-time signals, ...), removes
// the named temporary files of the outputs being written, then lets the signal act as it
// would have: the process ends by it, with its status (and core dump). Signals that are
// ignored at the call (nohup) stay ignored; a handler installed before the call (a
// sanitizer's) runs after the removal. Calling it again changes nothing.
void removeTemporariesOnSignals();

} // namespace tesselin
