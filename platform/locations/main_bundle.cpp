#include "platform/locations/main_bundle.h"

#include "platform/paths/path_parts.h"

#include <climits>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

std::optional<std::string> resolvedExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

bool endsInApplicationSuffix(const std::string& path) {
    constexpr std::string_view kSuffix = ".app";
    return path.size() >= kSuffix.size() &&
           path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

MainBundle bundleOfExecutable(const std::string& executablePath) {
    const std::string folder = parentPath(executablePath);
    for (std::string candidate = folder; candidate != "/" && candidate != ".";
         candidate = parentPath(candidate)) {
        if (endsInApplicationSuffix(candidate)) {
            return {candidate, executablePath};
        }
    }
    return {folder, executablePath};
}

std::optional<MainBundle> mainBundle() {
    const auto executable = resolvedExecutablePath();
    if (!executable) {
        return std::nullopt;
    }
    return bundleOfExecutable(*executable);
}

} // namespace nimbal::platform
