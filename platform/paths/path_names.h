#pragma once

#include <string>

// Path names taken apart and joined the way the host's installer logic
// expects: trailing slashes never count, "/" stays "/". The POSIX splits,
// which differ on the empty path, are in path_parts.h.
namespace nimbal::platform {

// "/a/b//" gives "/a/b"; "/" and "//" give "/"; "" gives "".
std::string withoutTrailingSlashes(const std::string& path);

// A folder as the prefix of absolute paths: every trailing slash goes, so
// "/" and "" give "" and "/a/" gives "/a".
std::string asPathPrefix(const std::string& folder);

// "/a/b.app/" gives "b.app"; "/" gives "/"; "" gives "" where posixBaseName
// gives ".".
std::string lastPathComponent(const std::string& path);

// "/a/b" gives "/a"; "/a" gives "/"; a single name gives "".
std::string deletingLastPathComponent(const std::string& path);

// Drops the last "." of the last component and what follows it: "/a/b.app"
// gives "/a/b". A component without one, or whose only "." leads it, stays.
std::string deletingPathExtension(const std::string& path);

// Joins with exactly one "/".
std::string appendingPathComponent(const std::string& path, const std::string& component);

} // namespace nimbal::platform
