#include <NimbalBridge/util_locations.h>

#include "platform/locations/main_bundle.h"
#include "platform/paths/path_names.h"
#include "platform/text/utf8_check.h"

// Without a readable executable path there is no name to give; the answer is
// then empty, as the function has no way to say that it failed.
bool utilGetApplicationName(std::string& name) {
    const auto bundle = nimbal::platform::mainBundle();
    if (!bundle) {
        name.clear();
        return true;
    }
    name = nimbal::platform::lastPathComponent(
        nimbal::platform::endsInApplicationSuffix(bundle->bundlePath) ? bundle->bundlePath
                                                                      : bundle->executablePath);
    return true;
}

bool utilGetSelfPath(std::string& path) {
    const auto bundle = nimbal::platform::mainBundle();
    if (!bundle || bundle->bundlePath.empty()) {
        return false;
    }
    std::string self = nimbal::platform::endsInApplicationSuffix(bundle->bundlePath)
                           ? nimbal::platform::deletingLastPathComponent(bundle->bundlePath)
                           : bundle->bundlePath;
    if (!nimbal::platform::isValidUtf8(self)) {
        return false;
    }
    path = std::move(self);
    return true;
}
