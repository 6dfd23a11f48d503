#pragma once
// Scratch files of a run that no name ever points to for long: they are gone when their
// descriptor is closed, whatever way the process ends.

namespace tesselin {

// A new empty file open for reading and writing in $TMPDIR (or /tmp when it is unset or empty),
// with no name (O_TMPFILE), or where the file system cannot, with a name removed at once. -1 with
// errno set when none could be made.
int openUnnamedTemporary();

} // namespace tesselin
