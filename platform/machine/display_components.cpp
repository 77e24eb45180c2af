#include "platform/machine/display_components.h"

#include "platform/machine/mount_table.h"
#include "platform/machine/volume_label.h"

namespace nimbal::platform {
namespace {

// The components of `path` after its first `skip` characters, empty ones
// (the slashes themselves) left out.
void appendComponents(const std::string& path, std::string::size_type skip,
                      std::vector<std::string>& components) {
    std::string::size_type start = skip;
    while (start < path.size()) {
        const auto end = path.find('/', start);
        const auto stop = (end == std::string::npos) ? path.size() : end;
        if (stop > start) {
            components.push_back(path.substr(start, stop - start));
        }
        start = stop + 1;
    }
}

} // namespace

std::optional<std::vector<std::string>> displayComponents(const std::string& path) {
    const Result<MountedVolume> volume = volumeOfPath(path);
    if (!volume) {
        return std::nullopt;
    }
    auto volumeName = volumeDisplayName(volume->mountPoint);
    if (!volumeName) {
        return std::nullopt;
    }
    std::vector<std::string> components{std::move(*volumeName)};
    const std::string::size_type below = volume->mountPoint == "/" ? 0 : volume->mountPoint.size();
    appendComponents(volume->resolvedPath, below, components);
    return components;
}

} // namespace nimbal::platform
