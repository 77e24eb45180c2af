#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_notifier.h>

#include "platform/distributed_notification.h"
#include "platform/process_handle.h"
#include "platform/process_table.h"
#include "platform/user_ids.h"
#include "util/native_utils_log.h"
#include "util/process/notifier_test_seam.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every notifier instance holds a slot of this lock while it runs.
constexpr int kNotifierLockId = 77445459;
constexpr int kNotifierLockSlots = 255;

constexpr const char* kTerminateNotification =
    "com.orvane.kavelin.KVNNotifier.TerminateInstance_Notification";
constexpr const char* kNotifierSender = "com.orvane.kavelin.KVNNotifier";
constexpr const char* kNotifierName = "KVN Updates Notifier";

constexpr milliseconds kPoliteWait{30000};
constexpr milliseconds kFinalWait{2000};
constexpr milliseconds kWaitTurn{500};

milliseconds politeWait = kPoliteWait;
milliseconds finalWait = kFinalWait;

// Whether the process held by `process` may be taken for a notifier: its
// path names the notifier, read after the process was opened, and it runs
// for root or for the console user, who are the notifier's only users. So
// neither another user who renames a folder nor a reused process id can turn
// the kill against someone else's program.
bool isNotifier(const nimbal::platform::ProcessHandle& process,
                const std::optional<nimbal::platform::UserId>& consoleUser) {
    const auto facts = process.facts();
    return facts && facts->executable.find(kNotifierName) != std::string::npos &&
           (facts->realUser == 0 || facts->realUser == consoleUser);
}

// Calls `act` with every process that passes for a notifier, this one
// excepted, as long as `act` answers true.
template <typename Act> void forEachNotifier(Act act) {
    const int self = static_cast<int>(::getpid());
    const auto consoleUser = nimbal::platform::consoleUserId();
    for (const int pid : nimbal::platform::processIds()) {
        const auto process = nimbal::platform::ProcessHandle::open(pid);
        if (pid != self && process && isNotifier(*process, consoleUser) && !act(*process)) {
            return;
        }
    }
}

bool aNotifierRuns() {
    bool found = false;
    forEachNotifier([&found](const nimbal::platform::ProcessHandle&) {
        found = true;
        return false;
    });
    return found;
}

// Any user may rewrite the lock's public set, and free slots raised to the
// full count hide a running notifier from it; so "nobody holds the lock"
// counts only while no notifier process runs either.
bool notifiersMayRun(ORVSemaphoreLock& lock) {
    return lock.isLocked() || aNotifierRuns();
}

// Waits in turns until nobody holds `lock` or `wait` has passed; the last
// turn may end a little after it.
void waitWhileLocked(ORVSemaphoreLock& lock, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (notifiersMayRun(lock)) {
        std::this_thread::sleep_for(kWaitTurn);
        if (deadline < Clock::now()) {
            return;
        }
    }
}

// Kills every notifier process. Nothing else is ever signalled, this process
// included, and a process whose facts may not be read is passed over.
void killNotifierProcesses() {
    forEachNotifier([](const nimbal::platform::ProcessHandle& process) {
        process.kill();
        return true;
    });
}

} // namespace

namespace nimbal::util::test_seam {

void setNotifierWaits(milliseconds polite, milliseconds final) {
    politeWait = polite;
    finalWait = final;
}

void resetNotifierWaits() {
    setNotifierWaits(kPoliteWait, kFinalWait);
}

} // namespace nimbal::util::test_seam

bool utilCloseAllNotificationWorkflows() {
    // Only attached, never taken: the object tells whether any instance
    // holds a slot, and detaches again on every return.
    ORVSemaphoreLock lock(kNotifierLockId, kNotifierLockSlots, LockTypeTemporaryFolder);
    if (!notifiersMayRun(lock)) {
        return true;
    }
    nimbal::platform::postDistributedNotification(kTerminateNotification, kNotifierSender);
    waitWhileLocked(lock, politeWait);
    if (!notifiersMayRun(lock)) {
        return true;
    }
    Logger::getInstance()->logWarn(
        nimbal::util::kLogComponent,
        "Error Failed to close Notification Workflows. Trying to kill update notifier.");
    killNotifierProcesses();
    waitWhileLocked(lock, finalWait);
    if (notifiersMayRun(lock)) {
        Logger::getInstance()->logWarn(nimbal::util::kLogComponent,
                                       "Error Failed to kill update notifier.");
        return false;
    }
    return true;
}
