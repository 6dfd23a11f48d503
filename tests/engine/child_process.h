#pragma once
// A run in a child process, for the tests that set a limit (address space, file size) that
// must not hold for the test process itself: the child runs `body` and sends its report back
// through a pipe.

#include <optional>
#include <type_traits>

#include <sys/wait.h>
#include <unistd.h>

namespace tesselin::test {

// The report `body` returns in a child process, or nothing when the child could not be made or
// ended without sending one (a crash, an uncaught exception, a signal). The report is copied
// as bytes, so it must be trivially copyable.
template <class Body> auto reportFromChild(Body&& body) -> std::optional<std::invoke_result_t<Body>>
{
    using Report = std::invoke_result_t<Body>;
    static_assert(std::is_trivially_copyable_v<Report>);
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        const Report report = body();
        const bool sent = ::write(fds[1], &report, sizeof report) == sizeof report;
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    Report report{};
    const bool got = ::read(fds[0], &report, sizeof report) == sizeof report;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got) return std::nullopt;
    return report;
}

} // namespace tesselin::test
