/*
 * Forks a child that exits with the body's result, while the parent waits for its status within
 * the timeout.
 */
#include "forked_run.h"

#include "support/processes.h"

#include <stdexcept>
#include <unistd.h>

namespace nimbal::test {

int runForked(const std::function<int()>& body, int timeoutSeconds) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::_exit(body());
    }
    return waitForChild(pid, timeoutSeconds);
}

} // namespace nimbal::test
