#pragma once
// The temporary files that outputs now have in the file system under a hidden name, kept where
// a signal handler can reach them: fixed slots that hold only what unlinkat needs.

namespace tesselin {

// Names are ".tesselin-" and six letters; a slot holds them and their directory's descriptor,
// which the caller keeps open while the name is held.
constexpr int kTemporaryNameSize = 24;

// A slot for the name, or -1 when all are taken (the name is then not removed on a signal).
int holdTemporaryName(int directoryFd, const char* name);
void releaseTemporaryName(int slot);

// Removes every held name. Async-signal-safe.
void removeHeldTemporaryNames();

} // namespace tesselin
