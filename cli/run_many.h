#pragma once
// Many files in one call (--in-place, --output-dir): each FILE is read and detected on its own,
// small files run side by side within the one -j budget, a file that fails is named with its
// reason while the others go on, and one summary line ends the call.

#include "cli/options.h"
#include "engine/io/caller_descriptors.h"

namespace tesselin::cli {

// The exit status: 0 when every file's run took place, 1 when one did not.
int runMany(const Options& options, const CallerDescriptors& inherited);

// Where the result of FILE goes: FILE itself in place, or DIR/its name (its extension replaced
// by the suffix when one is given).
std::string resultPath(const Options& options, const std::string& file);

} // namespace tesselin::cli
