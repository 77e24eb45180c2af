/*
 * Starts the monitor tool as a child with its two output streams sent to files, and learns its
 * state by reading those files and querying the process. The usual order is construct,
 * waitUntilListening, send messages, finish, then read the lines. finish gives up the pid, so the
 * destructor kills only a child that was not collected.
 */
#include "monitor_process.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbal::test {

MonitorProcess::MonitorProcess(const std::vector<std::string>& options) {
    const std::string folder = freshFolder("monitor");
    output_ = folder + "/output";
    errorOutput_ = folder + "/errors";
    std::vector<std::string> argv{NIMBAL_TOOL, "monitor"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildOptions redirections;
    redirections.standardOutputFile = output_;
    redirections.standardErrorFile = errorOutput_;
    pid_ = spawnChild(argv, redirections);
}

MonitorProcess::~MonitorProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitForChild(pid_, 10);
    }
}

bool MonitorProcess::waitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (errors().find("listening") != std::string::npos) {
            return true;
        }
        siginfo_t info{};
        // WNOWAIT leaves an ended child uncollected, so finish can still fetch its status. With
        // WNOHANG the call also returns 0 while the child runs, leaving si_pid at 0, hence the
        // comparison with pid_.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            return false; // ended without subscribing
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int MonitorProcess::finish(int timeoutSeconds) {
    const int status = waitForChild(pid_, timeoutSeconds);
    // Keeps the destructor from signalling a pid that the system may have given to another
    // process.
    pid_ = -1;
    return status;
}

std::vector<std::string> MonitorProcess::lines() const {
    return readLines(output_);
}

std::string MonitorProcess::errors() const {
    return exists(errorOutput_) ? readFile(errorOutput_) : "";
}

} // namespace nimbal::test
