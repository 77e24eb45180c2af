#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// The three numbers of the running kernel's release (6.1.0-27-amd64 gives
// 6, 1 and 0). False when the release text does not start with them.
bool operatingSystemVersion(long& major, long& minor, long& patch);

// How many of the three leading numbers of the running kernel's release
// could be read, 0 to 3; `parts` holds them in order. A number is a run of
// decimal digits, and the next one is read only after the "." that ends it:
// 6.1.0-27-amd64 gives 3, 3.14-2-amd64 and 6.1-rc3 give 2, 6.x gives 1.
// Parts that are not read are left as they were.
int operatingSystemVersionParts(long (&parts)[3]);

// The same for the release text `release`.
int leadingVersionNumbers(const char* release, long (&parts)[3]);

namespace test_seam {
// Makes the version lookups read `release` (nullopt: uname fails) instead of
// asking uname, until stopPretendingKernelRelease(). Not exported.
void pretendKernelRelease(std::optional<std::string> release);
void stopPretendingKernelRelease();
} // namespace test_seam

} // namespace nimbal::platform
