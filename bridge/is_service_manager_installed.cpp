#include <NimbalBridge/nimbal_bus_presence.h>
#include <NimbalBridge/system_root.h>

#include "platform/paths/path_existence.h"

#include <string>

namespace orvane::nimbal::api {
namespace {

constexpr const char* kLauncherPath =
    "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib";

} // namespace

// Presence is all that counts: a folder, or a file without any rights, at
// the launcher path still means the service manager is installed.
bool IsServiceManagerInstalled() {
    try {
        return ::nimbal::platform::somethingExistsAt(
            ::nimbal::platform::underSystemRoot(kLauncherPath));
    } catch (...) {
        return false;
    }
}

} // namespace orvane::nimbal::api
