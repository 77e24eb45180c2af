#pragma once

#include <NimbalBridge/export.h>

#include <cstdint>
#include <string>

// An operating-system version; versions compare field by field in this
// order, numerically. Here it is the kernel release (6.1.0-27-amd64 gives
// 6, 1, 0).
struct os_version {
    std::int32_t major;
    std::int32_t minor;
    std::int32_t bugFix;
};

// True when all three numbers were read; `version` is written only then.
NIMBAL_EXPORT bool utilGetCurrentOSVersion(os_version& version);

// Reads up to three dot-separated numbers as atol does ("10.6b.3" gives 10,
// 6, 3; empty pieces count for nothing; a number beyond the 32-bit range is
// held at its end). True unless memory runs out.
NIMBAL_EXPORT bool utilGetOSVersionFromOSVersionString(std::string text, os_version& version);

// -1 when `a` is lower, 0 when equal, 1 when higher.
NIMBAL_EXPORT int utilCompareOSVersion(os_version& a, os_version& b);

// Whether the process's executable file is a 64-bit form (x86-64, 64-bit
// PowerPC or AArch64), whatever the processor.
NIMBAL_EXPORT bool utilIs64Bit();

// The mount point of the volume holding the absolute `path`; a path that
// does not exist yet answers for its nearest existing ancestor.
NIMBAL_EXPORT bool util_getVolumePath(const std::string& path, std::string& volumePath);

// The display name of the volume holding `path`: its label, else the last
// component of its mount point ("/" for an unlabelled root).
NIMBAL_EXPORT bool utilGetVolumeNameOfPath(const std::string& path, std::string& volumeName);

// Whether the file system at the existing item `path` tells names apart by
// case. True when that could be found out.
NIMBAL_EXPORT bool utilIsDriveCaseSensitive(std::string path, bool& caseSensitive);

// Always true; `language` is left as it was.
NIMBAL_EXPORT bool utilGetOSLanguage(std::string& language);

// A fresh opaque token for a caller's own scope; every token goes back
// through utilReleasePool, the last one made first.
NIMBAL_EXPORT void* utilGetPool();
NIMBAL_EXPORT void utilReleasePool(void* pool);
