#pragma once

#include <string>

// Path names taken apart and joined the way the host's installer logic
// expects: trailing slashes never count, "/" stays "/".
namespace nimbal::util {

// "/a/b.app/" gives "b.app"; "/" gives "/"; "" gives "".
std::string lastPathComponent(const std::string& path);

// "/a/b" gives "/a"; "/a" gives "/"; a single name gives "".
std::string deletingLastPathComponent(const std::string& path);

// Drops the last "." of the last component and what follows it: "/a/b.app"
// gives "/a/b". A component without one, or whose only "." leads it, stays.
std::string deletingPathExtension(const std::string& path);

// Joins with exactly one "/".
std::string appendingPathComponent(const std::string& path, const std::string& component);

} // namespace nimbal::util
