/*
 * Builds command lines for the log-writer helper and runs it as child processes, which do the
 * logging while the test looks on. A WriterGroup spawns its children on construction and keeps
 * their pids until waitAll collects the exit statuses or the destructor kills what is left. The
 * pids that startSegmenter and startLockHolder return belong to the caller, who has to reap them.
 */
#include "multiprocess/log_writers.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/staged_program.h"
#include "support/test_environment.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace nimbal::test {
namespace {

using Clock = std::chrono::steady_clock;

// The first argument advances by threadsPerWriter, so each process has a block of writer numbers
// to itself: with 4 threads, writer 0 passes 0 and writer 1 passes 4.
std::vector<std::string> writerCommand(int writer, const WriterOptions& options) {
    std::vector<std::string> argv{NIMBAL_LOG_WRITER,
                                  std::to_string(writer * options.threadsPerWriter),
                                  std::to_string(options.recordsPerWriter), "--threads",
                                  std::to_string(options.threadsPerWriter)};
    if (options.segmentEveryWrite) {
        argv.emplace_back("--segment-every-write");
    }
    if (options.pauseMicros > 0) {
        argv.insert(argv.end(), {"--pause-us", std::to_string(options.pauseMicros)});
    }
    return argv;
}

// spawnChild stages the writer for another user.
ChildOptions runAs(int user) {
    ChildOptions child;
    child.asUser = user;
    return child;
}

void killAndReap(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace

WriterGroup::WriterGroup(const WriterOptions& options) {
    for (int writer = 0; writer < options.writers; ++writer) {
        const std::vector<std::string> argv = writerCommand(writer, options);
        const ChildOptions child = runAs(options.halfAsNobody && writer % 2 == 1 ? kNobody : -1);
        pids_.push_back(spawnChild(argv, child));
    }
}

WriterGroup::~WriterGroup() {
    for (const pid_t pid : pids_) {
        killAndReap(pid);
    }
}

std::vector<int> WriterGroup::waitAll(int deadlineSeconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(deadlineSeconds);
    std::vector<int> statuses;
    for (const pid_t pid : pids_) {
        // The cast drops fractions, so 4.9 s left becomes 4. Once the deadline has passed, each
        // remaining writer still gets 1 s, so the whole wait can overrun it.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
        statuses.push_back(waitForChild(pid, std::max<int>(1, static_cast<int>(left.count()))));
    }
    // Leaves the destructor nothing to signal; the system may have given these pids to other
    // processes by then.
    pids_.clear();
    return statuses;
}

pid_t startSegmenter() {
    return spawnChild({NIMBAL_LOG_WRITER, "--segment"});
}

// readyFile must not exist beforehand, since a leftover one would end the wait at once.
pid_t startLockHolder(const std::string& which, const std::string& readyFile, int asUser) {
    const std::vector<std::string> argv{NIMBAL_LOG_WRITER, "--hold", which, readyFile};
    const ChildOptions child = runAs(asUser);
    const pid_t pid = spawnChild(argv, child);
    const auto deadline = Clock::now() + std::chrono::seconds(writerDeadlineSeconds());
    while (!exists(readyFile)) {
        int status = 0;
        // The helper ended without reporting, and this call has already reaped it, so there is
        // nothing to kill.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return -1;
        }
        if (Clock::now() > deadline) {
            killAndReap(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
}

std::string writerUnreachableForOtherUsers() {
    if (!runningAsRoot()) {
        return {};
    }
    const StagedProgram& staged = stagedForOtherUsers(NIMBAL_LOG_WRITER);
    return staged.path.empty()
               ? "the log writer cannot be copied to where nobody can run it (" + staged.error +
                     "); clone the project into a folder that " + "every user may enter"
               : std::string();
}

int writerDeadlineSeconds() {
    return 240;
}

} // namespace nimbal::test
