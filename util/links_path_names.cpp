/*
 * Takes paths apart and joins them purely as text, without consulting the file system. Trailing
 * slashes are dropped first, so "/a/b/" and "/a/b" give the same answer.
 */
#include "util/links_path_names.h"

namespace nimbal::util {
namespace {

// A path made only of slashes becomes "/", while an empty one stays empty.
std::string withoutTrailingSlashes(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return path.empty() ? path : "/";
    }
    return path.substr(0, end + 1);
}

} // namespace

std::string lastPathComponent(const std::string& path) {
    std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") {
        return trimmed;
    }
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // Skips a run of slashes before the last name: "/a//b" gives "/a". With nothing before them,
    // as in "/b", the parent is "/".
    const std::size_t end = trimmed.find_last_not_of('/', slash);
    return end == std::string::npos ? "/" : trimmed.substr(0, end + 1);
}

std::string deletingPathExtension(const std::string& path) {
    std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t slash = trimmed.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = trimmed.rfind('.');
    // The dot must lie after the name's first character, so "/a/.profile" and "/a.b/c" keep their
    // full text.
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
    // The root already ends in a slash; adding another would give "//a".
    return trimmed == "/" ? trimmed + component : trimmed + "/" + component;
}

} // namespace nimbal::util
