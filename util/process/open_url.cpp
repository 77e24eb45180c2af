#include <NimbalBridge/util_process.h>

#include "platform/processes/process_spawn.h"
#include "util/process/url_check.h"

#include <cstdlib>

namespace {

// The desktop's opener where the system keeps it; a privileged host runs
// this one.
constexpr const char* kSystemOpener = "/usr/bin/xdg-open";

// The opener is looked up in PATH, except in a privileged (set-uid or
// set-gid) host, whose PATH comes from whoever started it: there, as when
// there is no PATH at all, it is the system's own.
nimbal::platform::SpawnRequest openerRequest(const std::string& url) {
    nimbal::platform::SpawnRequest request;
    request.searchPath = ::secure_getenv("PATH") != nullptr;
    request.program = request.searchPath ? "xdg-open" : kSystemOpener;
    request.argv = {request.program, url};
    return request;
}

} // namespace

bool utilOpenURL(const std::string& url) {
    if (nimbal::util::checkAbsoluteUrl(url).fault != nimbal::util::UrlFault::None) {
        return false;
    }
    // The opener hands the URL on and ends by itself; the reaper collects it.
    return nimbal::platform::spawnProcess(openerRequest(url)).ok();
}
