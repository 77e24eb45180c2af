#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_notifier.h>

#include "platform/desktop/distributed_notification.h"
#include "platform/processes/process_handle.h"
#include "platform/processes/process_table.h"
#include "platform/users/user_ids.h"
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
// excepted.
template <typename Act> void forEachNotifier(Act act) {
    const int self = static_cast<int>(::getpid());
    const auto consoleUser = nimbal::platform::consoleUserId();
    for (const int pid : nimbal::platform::processIds()) {
        const auto process = nimbal::platform::ProcessHandle::open(pid);
        if (pid != self && process && isNotifier(*process, consoleUser)) {
            act(*process);
        }
    }
}

// Waits in turns until nobody holds `lock` or `wait` has passed; the last
// turn may end a little after it. Only the lock tells, as every notifier
// instance holds a slot while it runs: a process of the notifier's bundle
// that holds none, a helper say, keeps no wait going, and a notifier that
// quits ends the wait at the next turn. The lock classes refuse a set that
// another user made, of another shape or mode, or holding more free slots
// than the lock has, and a refused set reads as held. Free slots raised
// within the count, which the set's public mode lets any user do, make the
// lock read as free: the kill goes only to processes of root and the console
// user all the same.
void waitWhileLocked(ORVSemaphoreLock& lock, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (lock.isLocked()) {
        std::this_thread::sleep_for(kWaitTurn);
        if (deadline < Clock::now()) {
            return;
        }
    }
}

// Kills every notifier process. Nothing else is ever signalled, this process
// included, and a process whose facts may not be read is passed over.
void killNotifierProcesses() {
    forEachNotifier([](const nimbal::platform::ProcessHandle& process) { process.kill(); });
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
    if (!lock.isLocked()) {
        return true;
    }
    nimbal::platform::postDistributedNotification(kTerminateNotification, kNotifierSender);
    waitWhileLocked(lock, politeWait);
    if (!lock.isLocked()) {
        return true;
    }
    Logger::getInstance()->logWarn(
        nimbal::util::kLogComponent,
        "Error Failed to close Notification Workflows. Trying to kill update notifier.");
    killNotifierProcesses();
    waitWhileLocked(lock, finalWait);
    if (lock.isLocked()) {
        Logger::getInstance()->logWarn(nimbal::util::kLogComponent,
                                       "Error Failed to kill update notifier.");
        return false;
    }
    return true;
}
