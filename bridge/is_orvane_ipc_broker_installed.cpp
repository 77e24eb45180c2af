#include <NimbalBridge/nimbal_bus_presence.h>
#include <NimbalBridge/system_root.h>

#include "platform/desktop/preferences.h"
#include "platform/paths/path_existence.h"

#include <string>

namespace orvane::nimbal::api5 {
namespace {

constexpr const char* kDefaultBrokerPath =
    "/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/OrvaneIPCBroker";
constexpr const char* kPreferencesAppId = "com.orvane.Nimbal.5";
constexpr const char* kPreferenceKey = "OrvaneIPCBroker";
constexpr const char* kBrokerExecutableName = "OrvaneIPCBroker";

using ::nimbal::platform::somethingExistsAt;

// The registered location must name the executable itself, not its bundle.
bool namesBrokerExecutable(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash != std::string::npos &&
           path.compare(slash + 1, std::string::npos, kBrokerExecutableName) == 0;
}

// The registered location is where the broker's installer put it, a path of
// the running system: it is not moved under the system root.
bool registeredBrokerExists() {
    namespace platform = ::nimbal::platform;
    const auto value = platform::appPreferenceValue(kPreferencesAppId, kPreferenceKey);
    if (!value || value->kind != platform::PreferenceKind::String) {
        return false;
    }
    return namesBrokerExecutable(value->text) && somethingExistsAt(value->text);
}

} // namespace

int IsOrvaneIPCBrokerInstalled() {
    try {
        if (somethingExistsAt(::nimbal::platform::underSystemRoot(kDefaultBrokerPath))) {
            return kIPCBrokerInstalled;
        }
        return registeredBrokerExists() ? kIPCBrokerInstalled : kIPCBrokerMissing;
    } catch (...) {
        return kIPCBrokerCheckFailed;
    }
}

} // namespace orvane::nimbal::api5
