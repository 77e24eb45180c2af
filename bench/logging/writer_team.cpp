/*
 * Times a group of forked processes whose threads all begin writing at the same moment. Two pipes
 * carry the control: a child puts one byte on the ready pipe once its setup is done and its
 * threads exist, and the parent counts those bytes, then closes its write end of the go pipe to
 * release the waiting threads. Children report back only through their exit status, which the
 * parent turns into text as it reaps them.
 */
#include "writer_team.h"

#include "platform/base/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nimbal::bench {
namespace {

using platform::UniqueFd;

constexpr int kSetupFailed = 3;
constexpr int kWriteFailed = 4;

struct Pipe {
    UniqueFd read;
    UniqueFd write;

    bool open() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        read.reset(ends[0]);
        write.reset(ends[1]);
        return true;
    }
};

// The start is the end of the pipe: every reader sees it at once when the
// last write end closes.
void waitForStart(int goFd) {
    char ignored = 0;
    while (::read(goFd, &ignored, 1) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void runWriterProcess(int process, const TeamShape& shape, const ProcessSetup& setup,
                                   Pipe& ready, Pipe& go) {
    ready.read.reset();
    // The fork gave this child its own copy of the go pipe's write end. Left open, it would hold
    // off the end of the pipe, and the threads below would wait for ever.
    go.write.reset();
    const ThreadWork work = setup();
    if (!work) {
        ::_exit(kSetupFailed);
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < shape.threads; ++thread) {
        // With 4 threads per process, process 2 gets writers 8 to 11, so no number is used twice
        // in the team.
        const long writer = static_cast<long>(process) * shape.threads + thread;
        // The captured references stay valid because every thread is joined before the process
        // exits; `writer` is copied because it belongs to one turn of the loop.
        threads.emplace_back([&work, &failed, &go, writer] {
            waitForStart(go.read.get());
            if (!work(writer)) {
                failed = true;
            }
        });
    }
    const char token = 'r';
    const bool announced = ::write(ready.write.get(), &token, 1) == 1;
    // Closed at once, so that the parent sees the end of the pipe instead of
    // waiting for ever when a sibling died before it could announce itself.
    ready.write.reset();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // No exit handlers: they belong to the parent's copy of the program.
    // Everything written is in the file already.
    ::_exit(!announced || failed ? kWriteFailed : 0);
}

// Returns less than `expected` when the pipe ends early, which happens once no child holds a write
// end any more, whether it announced itself or died.
int countStarted(int readyFd, int expected) {
    int started = 0;
    char token = 0;
    while (started < expected) {
        const ssize_t got = ::read(readyFd, &token, 1);
        if (got == 1) {
            ++started;
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return started;
}

std::string describeExit(int status) {
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
    case kSetupFailed:
        return "could not open its log";
    case kWriteFailed:
        return "failed to write";
    default:
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
}

// Every child is reaped, the first fault is what the run reports.
std::string reapAll(const std::vector<pid_t>& children) {
    std::string error;
    for (std::size_t at = 0; at < children.size(); ++at) {
        int status = 0;
        while (::waitpid(children[at], &status, 0) < 0 && errno == EINTR) {
        }
        if (error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            error = "writer process " + std::to_string(at) + " " + describeExit(status);
        }
    }
    return error;
}

} // namespace

TeamRun runWriterTeam(const TeamShape& shape, const ProcessSetup& setup) {
    TeamRun run;
    Pipe ready;
    Pipe go;
    if (!ready.open() || !go.open()) {
        run.error = "no pipe for the start";
        return run;
    }
    std::vector<pid_t> children;
    for (int process = 0; process < shape.processes; ++process) {
        const pid_t child = ::fork();
        if (child == 0) {
            runWriterProcess(process, shape, setup, ready, go);
        }
        // The children already forked are waiting on the go pipe, so the loop is left without
        // returning: they still have to be released and reaped below.
        if (child < 0) {
            run.error = "fork failed";
            break;
        }
        children.push_back(child);
    }
    // While the parent held this end itself, countStarted could never see the end of the pipe
    // after a child failed its setup.
    ready.write.reset();
    go.read.reset();
    const int started = countStarted(ready.read.get(), static_cast<int>(children.size()));
    // Read before the release, so that no write can fall outside the measured time.
    const auto start = std::chrono::steady_clock::now();
    go.write.reset();
    std::string reaped = reapAll(children);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    run.seconds = spent.count();
    if (run.error.empty()) {
        run.error = std::move(reaped);
    }
    if (run.error.empty() && started < shape.processes) {
        run.error = "only " + std::to_string(started) + " of " + std::to_string(shape.processes) +
                    " writer processes started";
    }
    return run;
}

} // namespace nimbal::bench
