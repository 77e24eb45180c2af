#pragma once

#include "locks/reattaching_operation.h"
#include "platform/semaphore_set.h"

#include <cerrno>
#include <chrono>

namespace nimbal::locks {

// Sets found unfit during a bounded take. A later bounded take on one of them
// looks at the set again instead of waiting: a token that somebody zeroed by
// hand and left would otherwise cost every record the whole wait.
// refusalOf() is the fault that still stands, 0 when the set is fit again or
// was never refused.
int refusalOf(int semId);
void refuse(int semId);

// The take of a log lock's binary token, waiting at most `limit`, that never
// shares the lock: 0 when it is held, else why not. EAGAIN is a wait that ran
// out on a set that looks sound (a holder that is slow, stopped or
// hostile); any other error is the fault of a set that is not ours or was
// rewritten by hand (see checkSemaphoreSet), a token raised above one among
// them, which would let several takers in at once.
template <typename Reattach>
int takeBinaryTokenWithin(const int& semId, unsigned short index, std::chrono::milliseconds limit,
                          Reattach reattach) {
    if (const int standing = refusalOf(semId); standing != 0) {
        return standing;
    }
    platform::SemaphoreStep step{index, -1, true, false};
    step.limit = limit;
    step.sole = true;
    const int error = operateReattaching(semId, step, 1, reattach).error;
    if (error != EAGAIN) {
        return error;
    }
    const platform::Status fault = platform::checkSemaphoreSet(semId, platform::kBinaryLockShape);
    if (fault.ok() || fault.setVanished()) {
        return EAGAIN;
    }
    refuse(semId);
    return fault.error;
}

} // namespace nimbal::locks
