/*
 * Takes path names apart and joins them as text alone, without looking at the file system. Finding
 * the parent, dropping the extension and joining first cut trailing slashes, which leaves "/" as
 * the one result that still ends in a slash and needs its own case.
 */
#include "platform/paths/path_names.h"

#include "platform/paths/path_parts.h"

namespace nimbal::platform {

std::string withoutTrailingSlashes(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return path.empty() ? path : "/";
    }
    return path.substr(0, end + 1);
}

std::string asPathPrefix(const std::string& folder) {
    const std::size_t end = folder.find_last_not_of('/');
    return end == std::string::npos ? std::string() : folder.substr(0, end + 1);
}

// The POSIX splits, except that a path without a folder part has an empty
// parent and the empty path an empty name.
std::string lastPathComponent(const std::string& path) {
    return path.empty() ? std::string() : posixBaseName(path);
}

std::string deletingLastPathComponent(const std::string& path) {
    std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") {
        return trimmed;
    }
    // An empty path has no slash either and ends here, before dirname could answer ".".
    if (trimmed.find('/') == std::string::npos) {
        return {};
    }
    return parentPath(trimmed);
}

std::string deletingPathExtension(const std::string& path) {
    std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = trimmed.rfind('.');
    // In "/a.d/b" the last dot, at 2, lies before the name's start at 5 and belongs to a folder;
    // in "/a/.b" both are 3, a leading dot.
    if (dot == std::string::npos || dot <= nameStart) {
        return trimmed;
    }
    return trimmed.substr(0, dot);
}

std::string appendingPathComponent(const std::string& path, const std::string& component) {
    if (path.empty()) {
        return component;
    }
    const std::string trimmed = withoutTrailingSlashes(path);
    // "/" already ends in the separator, so joining it with "a" gives "/a", not "//a".
    return trimmed == "/" ? trimmed + component : trimmed + "/" + component;
}

} // namespace nimbal::platform
