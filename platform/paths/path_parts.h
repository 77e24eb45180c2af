#pragma once

#include <string>

namespace nimbal::platform {

// POSIX dirname of `path`: a/b gives a, /a and / give /, a single name gives
// a single dot; trailing slashes do not count.
std::string parentPath(const std::string& path);

// POSIX basename of `path`: trailing slashes do not count, / gives / and the
// empty path a single dot (lastPathComponent in path_names.h gives ""). Empty
// only if the system could not compute it.
std::string posixBaseName(const std::string& path);

} // namespace nimbal::platform
