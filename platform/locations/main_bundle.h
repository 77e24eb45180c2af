#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// Where the running program sits. A program inside an application folder
// (a folder whose name ends in ".app") has that folder as its bundle;
// any other program has the folder that holds its executable.
struct MainBundle {
    std::string bundlePath;
    std::string executablePath;
};

// True when the last component of `path` ends in ".app" (case-sensitive).
bool endsInApplicationSuffix(const std::string& path);

// The bundle of the running process, from the resolved /proc/self/exe.
// Nothing when the executable's path cannot be read.
std::optional<MainBundle> mainBundle();

// The bundle of a program whose resolved executable is `executablePath`.
// With several application folders on the path the innermost counts, as it
// is the one the executable belongs to; the executable's own name does not
// make a bundle.
MainBundle bundleOfExecutable(const std::string& executablePath);

} // namespace nimbal::platform
