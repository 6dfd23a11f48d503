/*
 * Settles how many jobs a run gets: a positive request is only capped at kMaxJobs, while zero or
 * less asks for the CPUs this process may use. That number starts from the scheduler's affinity
 * mask and is lowered to the tightest cgroup v2 quota on the way from the process's own cgroup up
 * to the hierarchy's root. Where a cgroup file cannot be read or parsed, it sets no limit.
 */
#include "engine/parallel/job_count.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include <sched.h>
#include <unistd.h>

namespace tesselin {

namespace jobs {

namespace {

// The whole text must be one number in range: "max", an empty text or trailing characters give
// nullopt.
std::optional<long long> number(std::string_view text)
{
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (status != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// A file that cannot be opened gives an empty line, which cpusOfQuota() takes as no limit.
std::string firstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The cgroup v2 hierarchy's mount point and this process's cgroup in it.
std::optional<std::pair<std::string, std::string>> ownCgroup()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string path;
    for (std::string line; std::getline(groups, line);) {
        // The line "0::/a/b" gives the path "/a/b"; lines of v1 hierarchies start with other
        // numbers.
        if (line.starts_with("0::")) path = line.substr(3);
    }
    if (path.empty()) return std::nullopt;
    // mountinfo: ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS ... - TYPE SOURCE SUPER-OPTIONS
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        if (line.find(" - cgroup2 ") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (!mountPoint.empty()) return std::pair{mountPoint, path};
    }
    return std::nullopt;
}

} // namespace

std::optional<int> cpusOfQuota(std::string_view cpuMax)
{
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = number(cpuMax.substr(0, space));
    std::string_view periodText = cpuMax.substr(space + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' '))
        periodText.remove_suffix(1);
    const auto period = number(periodText);
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt; // "max"
    // Rounds up, so part of a CPU counts as one: 150000 in a period of 100000 gives 2, and 50000
    // gives 1.
    const long long cpus = (*quota + *period - 1) / *period;
    return static_cast<int>(std::min<long long>(cpus, kMaxJobs));
}

std::optional<int> cgroupCpuLimit(const std::string& root, std::string_view path)
{
    std::optional<int> lowest;
    // A parent's quota also binds its children, so each level counts: "/a/b" is followed by "/a"
    // and then "", the root itself, where the loop ends.
    for (std::string at(path);;) {
        if (const auto cpus = cpusOfQuota(firstLine(root + at + "/cpu.max")))
            lowest = std::min(lowest.value_or(*cpus), *cpus);
        if (at.empty() || at == "/") break;
        const auto slash = at.rfind('/');
        at.resize(slash == std::string::npos ? 0 : slash);
    }
    return lowest;
}

int usableCpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    long cpus = 0;
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        cpus = CPU_COUNT(&mask);
    } else {
        cpus = ::sysconf(_SC_NPROCESSORS_ONLN); // more CPUs than the mask holds
    }
    cpus = std::max(cpus, 1L);
    if (const auto own = ownCgroup()) {
        if (const auto quota = cgroupCpuLimit(own->first, own->second))
            cpus = std::min<long>(cpus, *quota);
    }
    return static_cast<int>(std::min<long>(cpus, kMaxJobs));
}

} // namespace jobs

int resolveJobs(int jobs)
{
    if (jobs <= 0) {
        // Once for the process: the CPUs do not change under a run, and both front ends and
        // every run agree.
        static const int usable = jobs::usableCpus();
        return usable;
    }
    return std::min(jobs, kMaxJobs);
}

} // namespace tesselin
