/*
 * Edits and reads path strings as text. The editing functions trim trailing slashes first and
 * assign the caller's string only once the result is complete, so a false return leaves it
 * unchanged.
 */
#include <NimbalBridge/zuda_helpers.h>

#include "platform/paths/path_names.h"
#include "platform/paths/path_parts.h"

#include <utility>

// Path text operations in the manner of the platform's path strings: a
// trailing slash never counts as a component, and the extension of a
// component is the text after its last dot unless that dot opens the name.
namespace zuda {
namespace {

using nimbal::platform::withoutTrailingSlashes;

std::size_t lastComponentStart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the dot that starts the last component's extension, or npos.
std::size_t extensionDot(const std::string& path) {
    const std::size_t start = lastComponentStart(path);
    const auto dot = path.find_last_of('.');
    // A dot at or before the start of the name makes no extension: in "a.b/c" the dot is at 1 and
    // the name starts at 4, in ".rc" both are 0. A final dot, as in "name.", has nothing after it.
    if (dot == std::string::npos || dot <= start || dot + 1 == path.size()) {
        return std::string::npos;
    }
    return dot;
}

} // namespace

bool appendPath(std::string& path, const char* component) {
    if (component == nullptr) {
        return false;
    }
    std::string joined = withoutTrailingSlashes(path);
    const char* rest = component;
    while (*rest == '/') {
        ++rest;
    }
    // One slash joins the two whatever they carry: "/x/" and "//y/" give "/x/y". An empty path
    // gets no slash, so the result stays relative.
    if (!joined.empty() && joined.back() != '/' && *rest != '\0') {
        joined += '/';
    }
    joined += rest;
    path = withoutTrailingSlashes(joined);
    return true;
}

bool removeLastPathComponent(std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const auto slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) {
        path.clear();
    } else if (slash == 0) {
        path = "/";
    } else {
        path = trimmed.substr(0, slash);
    }
    return true;
}

bool removeFileExtension(std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    const std::size_t dot = extensionDot(trimmed);
    path = dot == std::string::npos ? trimmed : trimmed.substr(0, dot);
    return true;
}

bool addFileExtension(std::string& path, const char* extension) {
    if (extension == nullptr) {
        return false;
    }
    const std::string trimmed = withoutTrailingSlashes(path);
    // Neither has a name to extend; "/" would otherwise turn into "/.log".
    if (trimmed.empty() || trimmed == "/") {
        return false;
    }
    path = trimmed + "." + extension;
    return true;
}

bool changeFileExtension(std::string& path, const char* extension) {
    // Works on a copy, because the old extension is already gone when a null `extension` makes the
    // addition fail.
    std::string changed = path;
    removeFileExtension(changed);
    if (!addFileExtension(changed, extension)) {
        return false;
    }
    path = changed;
    return true;
}

bool getFileExtension(const std::string& path, std::string& extension) {
    // Searches the whole path, so "a.b/c" yields "b/c"; a caller that wants only the name's
    // extension must reject a result with a slash.
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos) {
        return false;
    }
    extension = path.substr(dot + 1);
    return true;
}

bool isFileName(const char* text) {
    return text != nullptr && nimbal::platform::lastPathComponent(text) == text;
}

bool getFilePathBaseName(const std::string& path, std::string& name) {
    // Cleared first so that a failure leaves no earlier name behind.
    name.clear();
    std::string base = nimbal::platform::posixBaseName(path);
    if (base.empty()) {
        return false;
    }
    name = std::move(base);
    return true;
}

} // namespace zuda
