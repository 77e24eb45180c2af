#pragma once

// Takes the machine-wide deployment lock, says so, and gives it back. True
// when the lock was taken and released, or when the library in use has no
// deployment lock yet (the host then says it went without).
bool takeDeploymentLock();
