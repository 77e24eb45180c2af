#include "util_locations/child_as_other_user.h"

#include "platform/base/unique_fd.h"
#include "platform/users/user_ids.h"
#include "support/processes.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr unsigned kNobody = 65534;

[[noreturn]] void runChild(const std::function<std::string()>& work, int answerFd) {
    // The order matters: once setuid has given up root, setgroups and setgid would be refused.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(125);
    }
    platform::test_seam::pretendConsoleUser(platform::effectiveUserId());
    const std::string answer = work();
    std::size_t written = 0;
    while (written < answer.size()) {
        const ssize_t n = ::write(answerFd, answer.data() + written, answer.size() - written);
        if (n <= 0) {
            ::_exit(124);
        }
        written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

} // namespace

std::optional<std::string> answerOfChild(const std::function<std::string()>& work) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    platform::UniqueFd readEnd(ends[0]);
    platform::UniqueFd writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        readEnd.reset();
        runChild(work, writeEnd.get());
    }
    // The parent closes its own write end before reading, or read would wait for an end of file
    // that never comes. Reading comes before the wait, because a child whose answer overfills the
    // pipe blocks until someone reads.
    writeEnd.reset();
    std::string answer;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (waitForChild(pid) != 0) {
        return std::nullopt;
    }
    return answer;
}

} // namespace nimbal::test
