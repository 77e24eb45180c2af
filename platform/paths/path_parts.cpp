#include "platform/paths/path_parts.h"

#include <libgen.h>
#include <vector>

namespace nimbal::platform {
namespace {

// dirname and basename may write into their argument, so each works on a
// private copy and the caller's path never changes.
template <typename Split> std::string splitCopy(const std::string& path, Split split) {
    std::vector<char> copy(path.c_str(), path.c_str() + path.size() + 1);
    const char* part = split(copy.data());
    return part != nullptr ? std::string(part) : std::string();
}

} // namespace

std::string parentPath(const std::string& path) {
    return splitCopy(path, [](char* p) { return ::dirname(p); });
}

std::string posixBaseName(const std::string& path) {
    return splitCopy(path, [](char* p) { return ::basename(p); });
}

} // namespace nimbal::platform
