#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// The three numbers of the running kernel's release (6.1.0-27-amd64 gives
// 6, 1 and 0). False when the release text does not start with them.
bool operatingSystemVersion(long& major, long& minor, long& patch);

// How many of the three leading numbers of the running kernel's release
// could be read, 0 to 3; `parts` holds them in order. Reading stops at the
// first number that is missing, so 6.1-rc gives 2.
int operatingSystemVersionParts(long (&parts)[3]);

// The same for the release text `release`.
int leadingVersionNumbers(const char* release, long (&parts)[3]);

// The kernel thread id of the calling thread.
long currentThreadId();

namespace test_seam {
// Makes the version lookups read `release` (nullopt: uname fails) instead of
// asking uname, until stopPretendingKernelRelease(). Not exported.
void pretendKernelRelease(std::optional<std::string> release);
void stopPretendingKernelRelease();
} // namespace test_seam

} // namespace nimbal::platform
