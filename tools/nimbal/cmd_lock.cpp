#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/json_output.h"

#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nimbal::tool {
namespace {

using Clock = std::chrono::steady_clock;

// The library keys the lock on the id's low byte; the tool takes only ids
// that are their low byte, so two ids never name one lock unseen.
constexpr long kHighestId = 255;

// How a take waits: not at all, as long as it takes, or up to a limit.
struct Waiting {
    bool wait = false;
    long seconds = 0; // 0: no limit
};

std::string lockName(int id) {
    return "deployment lock " + std::to_string(id);
}

// How often a wait with a time limit tries the lock; the library's own wait
// has no limit.
constexpr std::chrono::milliseconds kPollInterval(20);

// Takes the lock as `waiting` says; 0, or the failure already reported.
int takeLock(ORVSystemLevelDeploymentLock& lock, int id, const Waiting& waiting) {
    if (lock.AcquireLock()) {
        return 0;
    }
    if (!waiting.wait) {
        return failure(kLockCommand, lockName(id) + " is held by another process");
    }
    if (waiting.seconds == 0) {
        // The library's wait returns once the lock was free for a moment;
        // somebody else may take it first, so the take is tried again.
        for (;;) {
            if (!lock.waitUntilReleased()) {
                return failure(kLockCommand,
                               "cannot wait for " + lockName(id) + " (the log tells more)");
            }
            if (lock.AcquireLock()) {
                return 0;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    const auto deadline = Clock::now() + std::chrono::seconds(waiting.seconds);
    for (;;) {
        if (Clock::now() >= deadline) {
            return failure(kLockCommand, lockName(id) + " still held after " +
                                             std::to_string(waiting.seconds) + " s");
        }
        std::this_thread::sleep_for(kPollInterval);
        if (lock.AcquireLock()) {
            return 0;
        }
    }
}

// Holds the lock until the process is ended; the system gives it back then.
int holdLock(ORVSystemLevelDeploymentLock& lock, int id, const Waiting& waiting) {
    if (const int failed = takeLock(lock, id, waiting); failed != 0) {
        return failed;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

int waitForLock(ORVSystemLevelDeploymentLock& lock, int id, long timeout) {
    if (timeout == 0) {
        if (!lock.waitUntilReleased()) {
            return failure(kLockCommand, "cannot wait for " + lockName(id));
        }
        return 0;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    while (lock.isLocked2()) {
        if (Clock::now() >= deadline) {
            return failure(kLockCommand,
                           lockName(id) + " still held after " + std::to_string(timeout) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

int testLock(ORVSystemLevelDeploymentLock& lock, int id, bool json) {
    // Both answers exit with 0; a script has to read the printed word or the JSON object.
    const bool locked = lock.isLocked2();
    if (json) {
        printJsonLine({{"id", id}, {"locked", locked}});
    } else {
        std::printf("%s\n", locked ? "locked" : "free");
    }
    return 0;
}

// The program that `lock run` runs, for the signals passed on to it.
volatile pid_t runningChild = 0;

// The lock is this process's: were it to end on a signal, the lock would go
// while the program runs on. So a signal sent to the tool is passed on to
// the program, and the tool waits for its end. One that the terminal sent
// to the whole process group (Ctrl-C) has reached the program already.
void passOn(int signal, siginfo_t* info, void* /*context*/) {
    if (runningChild > 0 && info->si_code <= 0) {
        ::kill(runningChild, signal);
    }
}

constexpr int kPassedSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Like a shell: the exit status, or 128 + the signal's number.
int shellStatus(int waited) {
    return WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : WEXITSTATUS(waited);
}

// Runs the program with the tool's standard streams, folder and environment
// while the lock is held; its status, or the failure reported.
int runHolding(const std::string& path, const Arguments& argv) {
    sigset_t passed;
    sigset_t before;
    sigemptyset(&passed);
    for (const int signal : kPassedSignals) {
        sigaddset(&passed, signal);
    }
    ::sigprocmask(SIG_BLOCK, &passed, &before);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &before);
    posix_spawnattr_setsigdefault(&attributes, &passed);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> texts = argv;
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    pid_t child = 0;
    std::fflush(nullptr);
    const int spawned =
        ::posix_spawn(&child, path.c_str(), nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return failure(kLockCommand, causeText("cannot start", argv[0], spawned));
    }
    runningChild = child;
    struct sigaction action {};
    action.sa_sigaction = passOn;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kPassedSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int waited = 0;
    while (::waitpid(child, &waited, 0) == -1) {
        if (errno != EINTR) {
            return failure(kLockCommand,
                           std::string("cannot wait for the program: ") + std::strerror(errno));
        }
    }
    runningChild = 0;
    return shellStatus(waited);
}

int runLocked(ORVSystemLevelDeploymentLock& lock, int id, const Waiting& waiting,
              const Arguments& program) {
    // Looked up before the lock is taken: a program that is not there costs
    // nobody a wait.
    std::string path;
    if (const Cause missing = findProgram(program[0], path)) {
        return failure(kLockCommand, *missing);
    }
    if (const int failed = takeLock(lock, id, waiting); failed != 0) {
        return failed;
    }
    const int status = runHolding(path, program);
    lock.releaseLock();
    return status;
}

std::optional<int> parseLockId(const std::string& text) {
    const auto number = parseNumber(text);
    if (!number || *number < 0 || *number > kHighestId) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

// --wait or --wait=SECONDS; nothing, with the usage error said, for a bad
// value.
std::optional<Waiting> waitingOf(const ParsedLine& line, int& status) {
    const std::string* given = line.value("wait");
    if (given == nullptr) {
        return Waiting{};
    }
    if (given->empty()) {
        return Waiting{true, 0};
    }
    const auto seconds = parseNumber(*given);
    if (!seconds || *seconds < 1 || *seconds > INT_MAX) {
        status = usageError(kLockCommand,
                            "--wait=SECONDS needs a number from 1 to " + std::to_string(INT_MAX));
        return std::nullopt;
    }
    return Waiting{true, *seconds};
}

// The options that only some actions take; 0, or the usage error said.
int refuseMisplacedOptions(const ParsedLine& line, const std::string& action) {
    if (line.has("timeout") && action != "wait") {
        return usageError(kLockCommand, "--timeout is for lock wait (acquire and run take "
                                        "--wait=SECONDS)");
    }
    if (line.has("json") && action != "test") {
        return usageError(kLockCommand, "--json is for lock test");
    }
    if (line.has("wait") && action != "acquire" && action != "run") {
        return usageError(kLockCommand, "--wait is for lock acquire and lock run");
    }
    return 0;
}

int runLock(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kLockCommand, arguments, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    const std::string action = operands.empty() ? "" : operands[0];
    if (action != "acquire" && action != "test" && action != "wait" && action != "run") {
        return operands.empty() ? usageError(kLockCommand, "no action given")
                                : usageError(kLockCommand, "unknown action " + action);
    }
    if (operands.size() < 2) {
        return usageError(kLockCommand, "lock " + action + " needs an ID");
    }
    const auto id = parseLockId(operands[1]);
    if (!id) {
        return usageError(kLockCommand, "ID must be a number from 0 to 255, not " + operands[1]);
    }
    if (action == "run" && operands.size() < 3) {
        return usageError(kLockCommand, "lock run needs a PROGRAM after the ID");
    }
    if (action != "run" && operands.size() > 2) {
        return usageError(kLockCommand, line->has("wait") && parseNumber(operands[2])
                                            ? "--wait takes its SECONDS as --wait=" + operands[2]
                                            : "lock " + action + " takes only an ID");
    }
    if (const int refused = refuseMisplacedOptions(*line, action); refused != 0) {
        return refused;
    }
    const auto timeout = numberOption(kLockCommand, *line, "timeout", 1, INT_MAX, 0, status);
    const auto waiting = timeout ? waitingOf(*line, status) : std::nullopt;
    if (!waiting) {
        return status;
    }
    // A set the lock refuses is said in the process log.
    startLogging(options);
    ORVSystemLevelDeploymentLock lock(*id);
    if (action == "acquire") {
        return holdLock(lock, *id, *waiting);
    }
    if (action == "run") {
        return runLocked(lock, *id, *waiting, Arguments(operands.begin() + 2, operands.end()));
    }
    if (action == "wait") {
        return waitForLock(lock, *id, *timeout);
    }
    return testLock(lock, *id, line->has("json"));
}

} // namespace

const Command kLockCommand{
    "lock",
    "acquire|test|wait|run ID [--wait[=SECONDS]] [--timeout SECONDS] [--json] [-- PROGRAM "
    "[ARG...]]",
    "the machine-wide deployment lock ID, 0 to 255 (keyed on /tmp):\n"
    "acquire takes it, prints \"held\" and keeps it until the process is ended;\n"
    "run takes it, runs PROGRAM (looked up in PATH) with the tool's standard\n"
    "streams, gives it back when the program ends and exits with its status\n"
    "(128 + N for signal N), as flock(1) does; both fail at once (status 1) when\n"
    "it is held, or with --wait wait for it, as long as it takes or up to SECONDS.\n"
    "test prints \"locked\" or \"free\" without taking it (--json: an object with\n"
    "the keys id and locked); wait returns once it is free, or fails after\n"
    "--timeout SECONDS. There is no release: the holder gives the lock back, or\n"
    "the system does when the holder ends",
    "nimbal lock test 42",
    runLock,
    {{"wait", "SECONDS", "acquire, run: wait for the lock (up to SECONDS)", {}, 0, true},
     {"timeout", "SECONDS", "wait: give up after SECONDS, exit 1"},
     {"json", nullptr, "test: print one JSON object"}},
    {offerWords({"acquire", "test", "wait", "run"}), {}, offerPrograms(), offerFiles()},
    3};

} // namespace nimbal::tool
