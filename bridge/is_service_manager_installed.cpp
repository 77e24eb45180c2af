#include <NimbalBridge/nimbal_bus_presence.h>
#include <NimbalBridge/system_root.h>

#include <string>
#include <sys/stat.h>

namespace orvane::nimbal::api {
namespace {

constexpr const char* kLauncherPath =
    "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib";

} // namespace

// Presence is all that counts: a folder, or a file without any rights, at
// the launcher path still means the service manager is installed.
bool IsServiceManagerInstalled() {
    try {
        struct stat st {};
        return ::stat(::nimbal::platform::underSystemRoot(kLauncherPath).c_str(), &st) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace orvane::nimbal::api
