#include <NimbalBridge/orv_binary_semaphore.h>

#include "platform/semaphore_set.h"

namespace {

using nimbal::platform::operateSemaphore;
using nimbal::platform::SemaphoreStep;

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
    const int made = nimbal::platform::makeSemaphoreKey(path, projectId);
    if (made == -1) {
        return false;
    }
    key = made;
    return attach();
}

// The creator alone makes the token free; attachers wait for it. A set that
// its last user removed between our attach and our count raise is made anew
// once.
bool ORVBinarySemaphore::attach() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        semId = nimbal::platform::attachOrCreateSemaphoreSet(key, 2, kToken);
        if (semId == -1) {
            return false;
        }
        const auto counted = operateSemaphore(semId, {kAttachments, 1, true, true});
        if (counted.ok()) {
            return true;
        }
        if (!counted.setVanished()) {
            return false;
        }
    }
    semId = -1;
    return false;
}

// Another process's last finalize can remove the set right after we
// attached (between its count check and its removal). Without a new
// attachment every later operation would fail, and the process log would
// drop this process's records for good.
bool ORVBinarySemaphore::attachAgain() {
    semId = -1;
    return key != -1 && attach();
}

bool ORVBinarySemaphore::finalize() {
    if (semId == -1) {
        return true;
    }
    if (!operateSemaphore(semId, {kAttachments, -1, true, true}).ok()) {
        return false;
    }
    if (nimbal::platform::semaphoreValue(semId, kAttachments) != 0) {
        semId = -1;
        key = -1;
        return true;
    }
    if (!nimbal::platform::removeSemaphoreSet(semId)) {
        return false;
    }
    semId = -1;
    key = -1;
    return true;
}

int ORVBinarySemaphore::getCount() {
    return nimbal::platform::semaphoreValue(semId, kToken);
}

bool ORVBinarySemaphore::takeToken(bool blocking) {
    const SemaphoreStep step{kToken, -1, true, !blocking, blocking};
    auto taken = operateSemaphore(semId, step);
    if (taken.setVanished() && attachAgain()) {
        taken = operateSemaphore(semId, step);
    }
    if (!taken.ok()) {
        return false;
    }
    held = true;
    return true;
}

bool ORVBinarySemaphore::tryWait() {
    return takeToken(true);
}

bool ORVBinarySemaphore::signal() {
    return takeToken(false);
}

bool ORVBinarySemaphore::release() {
    if (!held) {
        return true;
    }
    held = false;
    const auto given = operateSemaphore(semId, {kToken, 1, true, true});
    if (given.setVanished()) {
        // The token we held went with its set; raising the token of a fresh
        // set would let two holders in, so we only attach again.
        return attachAgain();
    }
    if (!given.ok()) {
        held = true;
        return false;
    }
    return true;
}
