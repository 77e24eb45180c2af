#pragma once

#include "platform/ipc/semaphore_set.h"

namespace nimbal::locks {

// Runs `step` on the set that `semId` names. The last other user of a set
// may remove it in the moment we attach to it; then `reattach` joins the
// key's set anew, made anew if need be, and stores its identifier in
// `semId`, and the step runs again, up to `reattachments` times. `semId` is
// read afresh for every try, which is why it is taken by reference.
template <typename Reattach>
platform::SemaphoreResult operateReattaching(const int& semId, platform::SemaphoreStep step,
                                             int reattachments, Reattach reattach) {
    platform::SemaphoreResult result = platform::operateSemaphore(semId, step);
    for (int attempt = 0; attempt < reattachments && result.setVanished(); ++attempt) {
        if (reattach()) {
            result = platform::operateSemaphore(semId, step);
        }
    }
    return result;
}

} // namespace nimbal::locks
