#include "util/process/bring_to_front.h"

#include "platform/desktop/front_window.h"
#include "platform/processes/detached_thread.h"
#include "platform/processes/process_state.h"
#include "util/native_utils_log.h"

#include <NimbalBridge/logger.h>

#include <atomic>
#include <memory>
#include <thread>

namespace nimbal::util {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAllowedTime{10000};
// One turn of the thread's run loop: there is no event loop of ours to run
// on this thread, so a turn is a plain sleep.
constexpr std::chrono::milliseconds kRunLoopTurn{100};

std::atomic<std::chrono::milliseconds::rep> allowedMilliseconds{kAllowedTime.count()};

// Polls until the process is up or the deadline has passed, one run-loop
// turn between looks.
bool waitUntilRunning(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        if (platform::processIsRunning(pid)) {
            return true;
        }
        std::this_thread::sleep_for(kRunLoopTurn);
        if (deadline < Clock::now()) {
            return false;
        }
    }
}

Clock::time_point deadlineFromNow() {
    return Clock::now() + std::chrono::milliseconds(allowedMilliseconds.load());
}

// What the activation thread holds: the child, so that its process id names
// it until the front request is done, and the request's deadline.
struct Activation {
    platform::SpawnedChild child;
    Clock::time_point deadline;
};

void* activate(void* argument) {
    const std::unique_ptr<Activation> activation(static_cast<Activation*>(argument));
    (void)platform::bringProcessWindowsToFront(activation->child.pid(), activation->deadline);
    return nullptr;
}

} // namespace

void activateInBackground(platform::SpawnedChild child) {
    auto activation = std::make_unique<Activation>(Activation{std::move(child), deadlineFromNow()});
    if (platform::startDetachedThread(activate, activation.get(), "nimbal-activate")) {
        (void)activation.release();
    }
}

void bringProcessToFront(pid_t pid, const std::string& path) {
    Logger* log = Logger::getInstance();
    log->logInfo(kLogComponent, "Launching process .... %d", static_cast<int>(pid));
    const Clock::time_point deadline = deadlineFromNow();
    if (!waitUntilRunning(pid, deadline)) {
        log->logWarn(kLogComponent, "Failed bring front... took much time to Launch Process %s",
                     path.c_str());
        return;
    }
    // The window appears a moment after the process; the front request waits
    // for it within what is left of the same deadline.
    const bool inFront = platform::bringProcessWindowsToFront(pid, deadline);
    log->logInfo(kLogComponent, "Bring to front process .... %d", static_cast<int>(pid));
    if (!inFront) {
        log->logWarn(kLogComponent, "Failed bring front... took much time to Launch Process %s",
                     path.c_str());
    }
}

namespace test_seam {

void setBringToFrontDeadline(std::chrono::milliseconds allowed) {
    allowedMilliseconds.store(allowed.count());
}

void resetBringToFrontDeadline() {
    allowedMilliseconds.store(kAllowedTime.count());
}

} // namespace test_seam

} // namespace nimbal::util
