#pragma once
// What a front end does once, first thing: keep the standard descriptors from being reused by
// the run's own files, and have the temporary files of running outputs removed when a signal
// ends the process.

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

// On SIGINT, SIGTERM and SIGHUP, removes the named temporary files of the outputs being
// written, then ends the process by the signal as before. Signals that are ignored (nohup)
// stay ignored.
void removeTemporariesOnSignals();

} // namespace tesselin
