#include <NimbalBridge/orv_binary_semaphore.h>

#include "locks/binary_token_take.h"
#include "locks/reattaching_operation.h"
#include "platform/ipc/semaphore_set.h"

#include <unistd.h>

namespace {

using nimbal::platform::operateSemaphore;

constexpr unsigned short kAttachments = 0;
constexpr unsigned short kToken = 1;

} // namespace

bool ORVBinarySemaphore::create(const char* path, int projectId) {
    if (semId != -1) {
        return true;
    }
    if (path == nullptr) {
        return false;
    }
    key = nimbal::platform::makeSemaphoreKey(path, projectId);
    if (key == -1) {
        return false;
    }
    return attach();
}

bool ORVBinarySemaphore::attach() {
    // The creator alone makes the token free; attachers wait for it. A set
    // that its last user removed between our attach and our count raise is
    // made anew once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        semId = nimbal::platform::attachOrCreateSemaphoreSet(key, 2, kToken);
        if (semId == -1) {
            return false;
        }
        // A set another user made, or one whose values were rewritten, is
        // no lock of ours: we stay detached, and the log writes without it.
        const auto fault =
            nimbal::platform::checkSemaphoreSet(semId, nimbal::platform::kBinaryLockShape);
        if (!fault.ok() && !fault.setVanished()) {
            semId = -1;
            return false;
        }
        const auto counted = operateSemaphore(semId, {kAttachments, 1, true, true});
        if (counted.ok()) {
            attachedBy = static_cast<int>(::getpid());
            return true;
        }
        if (!counted.setVanished()) {
            return false;
        }
    }
    semId = -1;
    return false;
}

bool ORVBinarySemaphore::take(bool noWait) {
    // A set that vanished is joined anew once instead of losing every record.
    const int error = nimbal::locks::takeBinaryToken(semId, kToken, noWait, !noWait,
                                                     [this] { return semId != -1 && attach(); });
    if (error != 0) {
        return false;
    }
    held = true;
    return true;
}

bool ORVBinarySemaphore::finalize() {
    if (semId == -1) {
        return true;
    }
    if (attachedBy != static_cast<int>(::getpid())) {
        semId = -1;
        held = false;
        return true;
    }
    if (!operateSemaphore(semId, {kAttachments, -1, true, true}).ok()) {
        return false;
    }
    if (nimbal::platform::semaphoreValue(semId, kAttachments) != 0) {
        semId = -1;
        return true;
    }
    if (!nimbal::platform::removeSemaphoreSet(semId)) {
        return false;
    }
    semId = -1;
    return true;
}

int ORVBinarySemaphore::getCount() {
    return nimbal::platform::semaphoreValue(semId, kToken);
}

bool ORVBinarySemaphore::tryWait() {
    return take(false);
}

int ORVBinarySemaphore::tryWaitWithin(std::chrono::milliseconds limit) {
    // A set that vanished is joined anew once, as for tryWait.
    const int error = nimbal::locks::takeBinaryTokenWithin(
        semId, kToken, limit, [this] { return semId != -1 && attach(); });
    if (error == 0) {
        held = true;
    }
    return error;
}

bool ORVBinarySemaphore::signal() {
    return take(true);
}

bool ORVBinarySemaphore::release() {
    if (!held) {
        return true;
    }
    held = false;
    if (!operateSemaphore(semId, {kToken, 1, true, true}).ok()) {
        held = true;
        return false;
    }
    return true;
}
