#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_files.h>

#include "platform/text/uuid_text.h"

#include <new>

namespace {

constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kFolderMode = 0775;

} // namespace

// The name is a random UUID, so nobody can have put anything there first.
bool utilCreateAndGetTempFolderPath(std::string& out) {
    try {
        std::string uuid;
        utilGetUUIDString(uuid);
        std::string path = "/tmp/" + uuid;
        // With both ids left alone no chmod follows the mkdir, so the umask still applies: 0775
        // under umask 022 gives 0755.
        if (!utilCreateDirectoryPathWithAttributes(path.c_str(), kLeaveAlone, kLeaveAlone,
                                                   kFolderMode)) {
            return false;
        }
        out = std::move(path);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool utilGetUUIDString(std::string& out) {
    try {
        out = nimbal::platform::newUuidText();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
