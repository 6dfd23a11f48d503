/*
 * Names every result first, then lets several threads pull file indexes from one shared counter
 * until none is left. A worker converts its file with runFile, adds to the atomic totals, and
 * takes stderrLock only to print and to count finished files. The calling thread works too, joins
 * the others, and only then reads the totals for the summary and the exit status.
 */
#include "cli/run_many.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/run_file.h"
#include "engine/parallel/parallel_run.h"

namespace tesselin::cli {

namespace {

// Atomic because workers add to them before they take stderrLock.
struct Totals {
    std::atomic<unsigned long long> done{0};
    std::atomic<unsigned long long> unchanged{0};
    std::atomic<unsigned long long> failed{0};
    std::atomic<unsigned long long> rejectedBytes{0};
    std::atomic<unsigned long long> hzErrors{0};
};

std::string count(unsigned long long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string resultPath(const Options& o, const std::string& file)
{
    if (o.many == Options::Many::InPlace) return file;
    const auto slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (o.suffixGiven) {
        const auto dot = name.rfind('.');
        // The last dot counts, and a leading one does not: with the suffix ".txt", "a.tar.gz"
        // gives "a.tar.txt" and ".rc" gives ".rc.txt". The directory is cut off first, so a dot in
        // it is not taken for the extension's.
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        name += o.suffix;
    }
    return o.outputDir + "/" + name;
}

int runMany(const Options& o, const CallerDescriptors& inherited)
{
    const std::size_t files = o.files.size();
    std::vector<std::string> outputs(files);
    std::vector<bool> clash(files, false);
    std::set<std::string> taken;
    for (std::size_t i = 0; i < files; ++i) {
        outputs[i] = resultPath(o, o.files[i]);
        // The first FILE with a result's name keeps it; insert() reports later ones as already
        // there, and they are not run.
        clash[i] = !taken.insert(outputs[i]).second;
    }

    // Each file runs on one thread: the budget of -j is spent on files side by side.
    Options one = o;
    one.jobs = 1;
    const std::size_t budget = static_cast<std::size_t>(resolveJobs(o.jobs));
    // This thread included: a budget of 8 with 3 files starts 2 more.
    const std::size_t workers = std::min(budget, files);

    Totals totals;
    std::atomic<std::size_t> next{0};
    std::mutex stderrLock;
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    std::size_t finished = 0; // under stderrLock
    const auto work = [&] {
        // fetch_add hands each index to one worker; an index past the end ends its loop.
        for (std::size_t i; (i = next.fetch_add(1)) < files;) {
            // Gathered per file and written in one go under the lock, so the lines of different
            // files don't mix.
            StringSink messages;
            FileRun run;
            if (clash[i]) {
                const std::string line = aboutFile(
                    o.files[i], "not run: another FILE has the result's name " + shown(outputs[i]));
                messages.write(line.data(), line.size());
                run.outcome = FileRun::Outcome::Failed;
            } else {
                run = runFile(one, inherited, o.files[i], outputs[i], messages,
                              RejectedNote::InSummary);
            }
            switch (run.outcome) {
            case FileRun::Outcome::Done:
                ++totals.done;
                break;
            case FileRun::Outcome::Unchanged:
                ++totals.unchanged;
                break;
            case FileRun::Outcome::Failed:
            case FileRun::Outcome::UsageError:
                ++totals.failed;
                break;
            }
            totals.rejectedBytes += run.rejectedBytes;
            totals.hzErrors += run.hzErrors;
            const std::lock_guard<std::mutex> lock(stderrLock);
            if (!messages.bytes.empty()) {
                progress.clear();
                std::fwrite(messages.bytes.data(), 1, messages.bytes.size(), stderr);
            }
            ++finished;
            // due() implies that time has passed and finished is at least 1, so rate is above 0.
            // With 40 of 100 files after 4 s it is 10 files/s, which leaves 6 s.
            if (finished < files && progress.due()) {
                const double rate = static_cast<double>(finished) / progress.seconds();
                progress.show(std::to_string(finished) + " of " + std::to_string(files) +
                              " files, " + std::to_string(std::lround(rate)) + " files/s, " +
                              timeLeft(static_cast<double>(files - finished) / rate) + " left");
            }
        }
    };
    // The threads that could be started share the files; this one is among them.
    std::vector<std::thread> started;
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    // The threads hold references to this function's locals, so they must end before it returns.
    for (std::thread& t : started)
        t.join();
    {
        const std::lock_guard<std::mutex> lock(stderrLock);
        progress.clear();
    }
    std::fprintf(stderr, "%s: %s done, %s unchanged, %s failed; %s, %s\n", kProgram,
                 count(totals.done, "file", "files").c_str(),
                 count(totals.unchanged, "file", "files").c_str(),
                 count(totals.failed, "file", "files").c_str(),
                 rejectedBytesText(totals.rejectedBytes).c_str(),
                 count(totals.hzErrors, "HZ error", "HZ errors").c_str());
    // Unchanged files don't count as failures; a name clash or a usage error does.
    return totals.failed > 0 ? 1 : 0;
}

} // namespace tesselin::cli
