#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace nimbal::util {

// Waits for the new process `pid`, started from `path`, to come up, and
// brings it to the front, within 10 seconds; logs how that went. The result
// of the launch does not depend on it.
void bringProcessToFront(pid_t pid, const std::string& path);

namespace test_seam {
// Replaces the 10 seconds that the bring-to-front wait allows, until
// resetBringToFrontDeadline(). For tests only; not exported.
void setBringToFrontDeadline(std::chrono::milliseconds allowed);
void resetBringToFrontDeadline();
} // namespace test_seam

} // namespace nimbal::util
