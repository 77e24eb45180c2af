/*
 * Takes, tests or awaits a numbered machine-wide deployment lock. runLock checks the action, the
 * ID and the options before it builds the lock object, then passes that object to one of three
 * functions. holdLock does not return once it has the lock, waitForLock either blocks in the
 * library or polls up to a deadline, and testLock only looks.
 */
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/json_output.h"

#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace nimbal::tool {
namespace {

std::optional<int> parseLockId(const std::string& text) {
    const auto number = parseNumber(text);
    // The range is checked before the cast, so with a 32-bit int 2147483648 is refused instead of
    // turning into some other ID.
    if (!number || *number < INT_MIN || *number > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

// Holds the lock until the process is ended; the system gives it back then.
int holdLock(ORVSystemLevelDeploymentLock& lock, int id) {
    if (!lock.AcquireLock()) {
        std::fprintf(stderr, "nimbal: deployment lock %d is held by another process\n", id);
        return kExitFailed;
    }
    std::printf("held\n");
    // Standard output is buffered when it is a pipe, and the loop below never ends by itself;
    // without the flush a waiting script would not see "held".
    std::fflush(stdout);
    // pause returns after a handled signal, so a single call could let the function end and the
    // lock go.
    for (;;) {
        ::pause();
    }
}

// How often a wait with a time limit looks at the lock; the library's own
// wait has no limit.
constexpr std::chrono::milliseconds kPollInterval(50);

int waitForLock(ORVSystemLevelDeploymentLock& lock, int id, long timeout) {
    // Zero stands for no --timeout, as runLock accepts only values from 1 upwards, and selects the
    // library's unlimited wait.
    if (timeout == 0) {
        if (!lock.waitUntilReleased()) {
            return failure(kLockCommand, "cannot wait for deployment lock " + std::to_string(id));
        }
        return 0;
    }
    // The steady clock is unaffected by changes to the system time, which could otherwise stretch
    // or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    // The lock is looked at before the clock, so one that came free during the last sleep still
    // counts as success. With --timeout 1 there are about 20 looks, 50 ms apart.
    while (lock.isLocked2()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return failure(kLockCommand, "deployment lock " + std::to_string(id) +
                                             " still held after " + std::to_string(timeout) + " s");
        }
        std::this_thread::sleep_for(kPollInterval);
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

int runLock(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kLockCommand, arguments, 2, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    const std::string& action = operands[0];
    const auto id = parseLockId(operands[1]);
    if (!id || (action != "acquire" && action != "test" && action != "wait")) {
        return usageError(kLockCommand);
    }
    // The bounds are 1 and INT_MAX, and 0 is the value when the option is absent, which keeps it
    // distinct from anything a user can enter.
    const auto timeout = numberOption(kLockCommand, *line, "timeout", 1, INT_MAX, 0, status);
    if (!timeout) {
        return status;
    }
    if (line->has("timeout") && action != "wait") {
        return usageError(kLockCommand, "--timeout is for lock wait");
    }
    if (line->has("json") && action != "test") {
        return usageError(kLockCommand, "--json is for lock test");
    }
    // A set the lock refuses is said in the process log.
    startLogging(options);
    // Lives until this function returns, and so throughout holdLock, which works on a reference to
    // it.
    ORVSystemLevelDeploymentLock lock(*id);
    if (action == "acquire") {
        return holdLock(lock, *id);
    }
    if (action == "wait") {
        return waitForLock(lock, *id, *timeout);
    }
    return testLock(lock, *id, line->has("json"));
}

} // namespace

// The last list is offered by the shell completion as the first operand; it has to match the
// actions that runLock accepts.
const Command kLockCommand{
    "lock",
    "acquire|test|wait ID [--json] [--timeout SECONDS]",
    "the machine-wide deployment lock ID (keyed on /tmp; only the low byte of ID\n"
    "counts): acquire takes it, prints \"held\" and keeps it until the process is\n"
    "ended; test prints \"locked\" or \"free\" without taking it (--json: an object\n"
    "with the keys id and locked); wait returns once it is free, or fails after\n"
    "--timeout SECONDS",
    "nimbal lock test 42",
    runLock,
    {{"json", nullptr, "test: print one JSON object"},
     {"timeout", "SECONDS", "wait: give up after SECONDS, exit 1"}},
    {"acquire", "test", "wait"}};

} // namespace nimbal::tool
