#include <NimbalBridge/util_display_name.h>

#include "platform/machine/display_components.h"

#include <new>
#include <vector>

namespace {

// Joins the components with "/"; a leading "/" (the unlabelled root) is
// not doubled, so the result reads as the path itself.
std::string joinedComponents(const std::vector<std::string>& components) {
    std::string joined;
    for (const std::string& component : components) {
        if (!joined.empty() && joined.back() != '/') {
            joined += '/';
        }
        joined += component;
    }
    return joined;
}

} // namespace

bool utilGetDisplayNameForFolderPath(const std::string& path, std::string& displayPath) {
    if (path.empty()) {
        return false;
    }
    try {
        const auto components = nimbal::platform::displayComponents(path);
        if (!components || components->empty()) {
            return false;
        }
        displayPath = joinedComponents(*components);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
