#pragma once
// How many threads a run gets: the CPUs this process may run on, resolved once for every run of
// the process and both front ends.

#include <optional>
#include <string>
#include <string_view>

namespace tesselin {

constexpr int kMaxJobs = 16;

// The threads a run asked for `jobs` gets, at most kMaxJobs: 0 is the CPUs this process may run
// on (its affinity, lowered to its cgroup's CPU quota), found once for the process.
int resolveJobs(int jobs);

} // namespace tesselin

namespace tesselin::jobs {

// The CPUs that a cgroup v2 `cpu.max` line ("QUOTA PERIOD", or "max PERIOD") allows, rounded
// up; nothing when it sets no quota or cannot be read.
std::optional<int> cpusOfQuota(std::string_view cpuMax);

// The lowest quota of the cgroup at `path` (as /proc/self/cgroup names it, "/a/b") and of its
// ancestors, under the cgroup v2 hierarchy mounted at `root`; nothing when none sets one.
std::optional<int> cgroupCpuLimit(const std::string& root, std::string_view path);

// The CPUs this process may run on: its affinity mask, lowered to its cgroup's CPU quota; at
// least 1, at most kMaxJobs. Looked up on each call (the front ends call resolveJobs, which asks
// once).
int usableCpus();

} // namespace tesselin::jobs
