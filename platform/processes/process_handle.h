#pragma once

#include "platform/base/unique_fd.h"
#include "platform/users/user_ids.h"

#include <optional>
#include <string>

namespace nimbal::platform {

// What a process is: the executable it runs and the user it runs for.
struct ProcessFacts {
    std::string executable; // the target of /proc/<pid>/exe
    UserId realUser = 0;    // the real uid, which a set-uid program keeps
};

class ProcessHandle;

namespace test_seam {
// A handle on the process of `pidfd` that reads the facts of `pid`: the
// state of a handle whose process ended and whose id went to another, which
// a test cannot bring about at will. Not exported.
ProcessHandle handleWithReusedId(int pid, UniqueFd pidfd);
} // namespace test_seam

// One process held through a pidfd. Whatever the handle reads and the signal
// it sends concern the process it was opened on, even if that process ends
// and its id goes to another meanwhile: a reader never learns the facts of
// one process and then signals another.
class ProcessHandle {
public:
    // Nothing when `pid` is not a single live process (0 and negative ids,
    // which kill(2) takes for groups, are refused) or may not be opened.
    static std::optional<ProcessHandle> open(int pid);

    // Nothing when the facts may not be read, or the process ended while
    // they were read (the id could then be another process's already).
    std::optional<ProcessFacts> facts() const;

    // Ends the process at once with SIGKILL; true when the signal was sent.
    bool kill() const;

private:
    friend ProcessHandle test_seam::handleWithReusedId(int pid, UniqueFd pidfd);

    ProcessHandle(int pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

    bool stillRunning() const;

    int pid_;
    UniqueFd pidfd_;
};

} // namespace nimbal::platform
