// The deployment lock part of the example host, kept apart because the lock
// class arrived in the library later than the rest: against a library
// without its header the host builds and says that it went without.
#include "deployment_lock.h"

#include <cstdio>

#if __has_include(<NimbalBridge/orv_system_level_deployment_lock.h>)
#include <NimbalBridge/orv_system_level_deployment_lock.h>

namespace {

// The lock's number among the suite's deployment locks; every process that
// deploys the same thing uses the same one.
constexpr int kDeploymentLockId = 0x4e;

} // namespace

// --- deployment lock -------------------------------------------------------
bool takeDeploymentLock() {
    ORVSystemLevelDeploymentLock lock(kDeploymentLockId);
    if (!lock.AcquireLock()) {
        std::fprintf(stderr, "deployment lock %d: held by another process\n", kDeploymentLockId);
        return false;
    }
    std::printf("deployment lock %d: taken\n", kDeploymentLockId);
    if (!lock.releaseLock()) {
        std::fprintf(stderr, "deployment lock %d: could not be given back\n", kDeploymentLockId);
        return false;
    }
    std::printf("deployment lock %d: released\n", kDeploymentLockId);
    return true;
}
// ---------------------------------------------------------------------------

#else

bool takeDeploymentLock() {
    std::printf("deployment lock: not in this library, went without\n");
    return true;
}

#endif
