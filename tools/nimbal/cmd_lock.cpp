#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace nimbal::tool {
namespace {

std::optional<int> parseLockId(const std::string& text) {
    const auto number = parseNumber(text);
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
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

int waitForLock(ORVSystemLevelDeploymentLock& lock, int id) {
    if (!lock.waitUntilReleased()) {
        std::fprintf(stderr, "nimbal: could not wait for deployment lock %d\n", id);
        return kExitFailed;
    }
    return 0;
}

int runLock(const GlobalOptions& options, const Arguments& arguments) {
    if (const int refused = refuseOptions(kLockCommand, arguments); refused != 0) {
        return refused;
    }
    if (arguments.size() != 2) {
        return usageError(kLockCommand);
    }
    const std::string& action = arguments[0];
    const auto id = parseLockId(arguments[1]);
    if (!id || (action != "acquire" && action != "test" && action != "wait")) {
        return usageError(kLockCommand);
    }
    // A set the lock refuses is said in the process log.
    startLogging(options);
    ORVSystemLevelDeploymentLock lock(*id);
    if (action == "acquire") {
        return holdLock(lock, *id);
    }
    if (action == "wait") {
        return waitForLock(lock, *id);
    }
    std::printf("%s\n", lock.isLocked2() ? "locked" : "free");
    return 0;
}

} // namespace

const Command kLockCommand{
    "lock", "acquire|test|wait ID",
    "the machine-wide deployment lock ID (keyed on /tmp; only the low byte of ID\n"
    "counts): acquire takes it, prints \"held\" and keeps it until the process is\n"
    "ended; test prints \"locked\" or \"free\" without taking it; wait returns once\n"
    "it is free",
    "nimbal lock test 42", runLock};

} // namespace nimbal::tool
