#pragma once

#include <string>

namespace nimbal::platform {

// Whether the ELF file at `path` is a 64-bit form (class 64) for x86-64,
// 64-bit PowerPC or AArch64. False for every other file and when it cannot
// be read.
bool isSixtyFourBitExecutable(const std::string& path);

// The same for the executable of the running process (/proc/self/exe).
bool mainExecutableIsSixtyFourBit();

} // namespace nimbal::platform
