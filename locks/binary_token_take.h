#pragma once

#include "locks/reattaching_operation.h"
#include "platform/base/cpu_relax.h"
#include "platform/ipc/semaphore_set.h"

#include <algorithm>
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

// A holder of a log lock keeps it for one record, a few microseconds. A
// taker that went to sleep at once would be handed the token on release and
// have to be woken for it, so every record would pay two sleeps and two
// wake-ups, and the writers would queue in that rhythm for good. A taker
// that first retries without waiting mostly gets the token while it is
// still on its core. The spell has to outlast the records of the other
// writers queued ahead, not just one: here a failed try costs about 0.5 us
// and a pause 35 ns, so 100 tries 128 pauses apart spin for at most about
// 0.5 ms before sleeping. Measured with 80,000 records into one log, per
// record: 4 processes 46 us without the spell, 37 us with 50 tries 16
// pauses apart, 9.5 us with 200 x 16, 7.4 us with 100 x 128; 8 processes 53
// us without, 9-10 us with 100 x 128 (1 process: 7 us either way).
constexpr int kSpinTries = 100;
constexpr int kPausesPerTry = 128;

// The no-wait take of the token, retried for the spell above; EAGAIN when
// the token stayed taken all along.
template <typename Reattach>
int spinForBinaryToken(const int& semId, unsigned short index, Reattach& reattach) {
    platform::SemaphoreStep step{index, -1, true, true};
    step.sole = true;
    int error = EAGAIN;
    for (int attempt = 0; attempt < kSpinTries && error == EAGAIN; ++attempt) {
        error = operateReattaching(semId, step, 1, reattach).error;
        for (int pause = 0; error == EAGAIN && pause < kPausesPerTry; ++pause) {
            platform::relaxCpu();
        }
    }
    return error;
}

// The take of a binary token that never shares the lock: at once, or, when
// it may wait, after the spell above as long as it takes (`interruptible`:
// a signal ends the wait with EINTR). 0 when held, else the errno.
template <typename Reattach>
int takeBinaryToken(const int& semId, unsigned short index, bool noWait, bool interruptible,
                    Reattach reattach) {
    if (!noWait) {
        if (const int spun = spinForBinaryToken(semId, index, reattach); spun != EAGAIN) {
            return spun;
        }
    }
    platform::SemaphoreStep step{index, -1, true, noWait, interruptible};
    step.sole = true;
    return operateReattaching(semId, step, 1, reattach).error;
}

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
    // The spell counts towards the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (const int spun = spinForBinaryToken(semId, index, reattach); spun != EAGAIN) {
        return spun;
    }
    platform::SemaphoreStep step{index, -1, true, false};
    step.limit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now()),
                          std::chrono::milliseconds(1));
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
