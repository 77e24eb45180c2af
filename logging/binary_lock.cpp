#include <NimbalBridge/zuda_binary_lock.h>

#include "locks/binary_token_take.h"
#include "locks/reattaching_operation.h"
#include "logging/binary_lock_hold.h"
#include "platform/semaphore_set.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zuda {
namespace {

using nimbal::platform::operateSemaphore;
using nimbal::platform::SemaphoreResult;

constexpr unsigned short kUserCount = 0;
constexpr unsigned short kLock = 1;

} // namespace

BinaryLock::~BinaryLock() {
    if (semId_ != -1) {
        finalize();
    }
    semId_ = -1;
}

bool BinaryLock::create(std::string path, int projectId) {
    if (semId_ != -1) {
        return true;
    }
    path_ = std::move(path);
    projectId_ = projectId;
    // A set removed by its last user between our attach and our count raise
    // is made anew once.
    return attach() || attach();
}

bool BinaryLock::attach() {
    semId_ = -1;
    const int key = nimbal::platform::makeSemaphoreKey(path_, projectId_);
    if (key == -1) {
        return false;
    }
    const int semId = nimbal::platform::attachOrCreateSemaphoreSet(key, 2, kLock);
    if (semId == -1) {
        return false;
    }
    // A set another user made, or one whose values were rewritten, is no
    // lock of ours: we stay detached, and the records go out without it.
    const auto fault =
        nimbal::platform::checkSemaphoreSet(semId, nimbal::platform::kBinaryLockShape);
    if (!fault.ok() && !fault.setVanished()) {
        return false;
    }
    if (!operateSemaphore(semId, {kUserCount, 1, false, true}).ok()) {
        return false;
    }
    semId_ = semId;
    attachedBy_ = static_cast<int>(::getpid());
    return true;
}

bool BinaryLock::reattachAfterRemoval() {
    return attach();
}

bool BinaryLock::finalize() {
    if (semId_ == -1) {
        return true;
    }
    const int semId = semId_;
    semId_ = -1;
    if (attachedBy_ != static_cast<int>(::getpid())) {
        return true;
    }
    if (!operateSemaphore(semId, {kUserCount, -1, false, true}).ok()) {
        return false;
    }
    if (nimbal::platform::semaphoreValue(semId, kUserCount) != 0) {
        return true;
    }
    return nimbal::platform::removeSemaphoreSet(semId);
}

// A lock that holds no set (never created, or finalized) refuses everything;
// only a set that vanished under an attached lock is joined anew.
bool BinaryLock::take(bool noWait) {
    if (semId_ == -1) {
        return false;
    }
    return nimbal::locks::takeBinaryToken(semId_, kLock, noWait, false,
                                          [this] { return reattachAfterRemoval(); }) == 0;
}

bool BinaryLock::wait() {
    return take(false);
}

int BinaryLock::waitWithin(std::chrono::milliseconds limit) {
    if (semId_ == -1) {
        return EINVAL;
    }
    return nimbal::locks::takeBinaryTokenWithin(semId_, kLock, limit,
                                                [this] { return reattachAfterRemoval(); });
}

bool BinaryLock::signal() {
    return take(true);
}

bool BinaryLock::release() {
    if (semId_ == -1) {
        return false;
    }
    const SemaphoreResult given = operateSemaphore(semId_, {kLock, 1, true, true});
    if (given.setVanished()) {
        // The lock we held went with its set; raising the token of a fresh
        // set would let two holders in, so we only attach again.
        return reattachAfterRemoval();
    }
    return given.ok();
}

int BinaryLock::getReferenceCount() {
    if (semId_ == -1) {
        return -1;
    }
    return nimbal::platform::semaphoreValue(semId_, kUserCount);
}

namespace detail {

void noteWritingWithoutLock(int error) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) {
        return;
    }
    if (error == EAGAIN) {
        std::fprintf(stderr, "nimbal: log: writing without the log lock after waiting %d s\n",
                     kLogLockPatienceSeconds);
        return;
    }
    std::fprintf(stderr, "nimbal: log: writing without the log lock, which cannot be used: %s\n",
                 std::strerror(error));
}

} // namespace detail
} // namespace zuda
