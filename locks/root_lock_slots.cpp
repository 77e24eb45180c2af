#include "locks/root_lock_slots.h"

#include "locks/refused_set_report.h"
#include "platform/ipc/root_lock_file.h"
#include "platform/ipc/semaphore_set.h"
#include "platform/users/user_ids.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace nimbal::locks {
namespace {

using platform::RootLockFile;
using platform::Status;

struct Holding {
    // The process that opened the file: a child forked from it shares the
    // open file, and with it the parent's locks, which are not the child's.
    pid_t opener = 0;
    std::string name;
    std::optional<RootLockFile> file;
    std::vector<int> slots;
};

struct Registry {
    std::mutex mutex;
    std::map<const void*, Holding> holdings;
    std::set<std::string> reported;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// This process's id, asked once and again in each forked child: getpid is a
// system call, and every take and release asks.
std::atomic<pid_t> cachedPid{0};

void forgetPidInChild() {
    cachedPid.store(0);
}

pid_t currentPid() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetPidInChild) == 0;
    pid_t pid = cachedPid.load(std::memory_order_relaxed);
    if (pid == 0 || !registered) {
        pid = ::getpid();
        cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

void reportOnce(Registry& r, const std::string& name, const Status& fault) {
    if (r.reported.insert(name).second) {
        reportRootLockFault(RootLockFile::folderPath() + "/" + name, fault);
    }
}

// The holding of `owner` for the file `name`, made fresh when it was
// another file's or inherited through fork.
Holding& holdingOf(Registry& r, const void* owner, const std::string& name) {
    Holding& holding = r.holdings[owner];
    const pid_t self = currentPid();
    if (holding.opener != self || holding.name != name) {
        holding = Holding{self, name, std::nullopt, {}};
    }
    return holding;
}

// Opens the holding's file if it is not open yet; `create` makes it.
Status openFile(Registry& r, Holding& holding, bool create) {
    if (holding.file) {
        return {};
    }
    platform::Result<RootLockFile> file =
        create ? RootLockFile::open(holding.name) : RootLockFile::openExisting(holding.name);
    if (!file) {
        if (create || file.error() != ENOENT) {
            reportOnce(r, holding.name, file.status());
        }
        return file.status();
    }
    holding.file.emplace(std::move(*file));
    return {};
}

} // namespace

bool takesRootLockFiles() {
    return platform::effectiveUserId() == 0;
}

std::string rootLockFileName(const char* kind, int key) {
    return std::string(kind) + "-" + platform::describeSemaphoreKey(key);
}

Status takeRootSlot(const void* owner, const std::string& name, int count) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    Holding& holding = holdingOf(r, owner, name);
    if (Status opened = openFile(r, holding, true); !opened.ok()) {
        return opened;
    }
    for (int slot = 0; slot < count; ++slot) {
        if (std::find(holding.slots.begin(), holding.slots.end(), slot) != holding.slots.end()) {
            continue;
        }
        Status taken = holding.file->tryTake(slot);
        if (taken.ok()) {
            holding.slots.push_back(slot);
            return {};
        }
        if (taken.error != EAGAIN) {
            return taken;
        }
    }
    return Status{EAGAIN};
}

Status waitForRootSlot(const void* owner, const std::string& name) {
    std::optional<RootLockFile> file;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> guard(r.mutex);
        Holding& holding = holdingOf(r, owner, name);
        if (!holding.slots.empty()) {
            return {};
        }
        if (Status opened = openFile(r, holding, true); !opened.ok()) {
            return opened;
        }
        // The wait runs on a file of its own, outside the registry's lock.
        file = std::move(holding.file);
        holding.file.reset();
    }
    Status taken = file->take(0);
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    Holding& holding = holdingOf(r, owner, name);
    holding.file = std::move(file);
    if (taken.ok()) {
        holding.slots.push_back(0);
    }
    return taken;
}

bool giveBackRootSlot(const void* owner) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    const auto found = r.holdings.find(owner);
    if (found == r.holdings.end() || found->second.opener != currentPid() ||
        found->second.slots.empty()) {
        return false;
    }
    Holding& holding = found->second;
    holding.file->giveBack(holding.slots.back());
    holding.slots.pop_back();
    return true;
}

int rootSlotsHeldBy(const void* owner) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    const auto found = r.holdings.find(owner);
    if (found == r.holdings.end() || found->second.opener != currentPid()) {
        return 0;
    }
    return static_cast<int>(found->second.slots.size());
}

bool rootSlotsHeldByOthers(const void* owner, const std::string& name, int count) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    Holding& holding = holdingOf(r, owner, name);
    if (!openFile(r, holding, false).ok()) {
        return false;
    }
    const platform::Result<bool> held = holding.file->heldElsewhere(0, count);
    return held.ok() && *held;
}

void forgetRootSlots(const void* owner) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    // Closing the file gives its slots back; in a forked child the file is
    // the parent's too, and closing our descriptor leaves its locks alone.
    r.holdings.erase(owner);
}

} // namespace nimbal::locks
