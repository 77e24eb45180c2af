#include <NimbalBridge/util_process.h>

#include "platform/process_spawn.h"
#include "util/files_existence.h"
#include "util/process/launch_request.h"

bool utilLaunchApplication(const std::string& path) {
    if (!nimbal::util::somethingExistsAt(path)) {
        return false;
    }
    nimbal::platform::SpawnRequest request;
    request.program = path;
    request.argv = {path};
    int error = 0;
    // Nobody waits for the application; the reaper collects it when it ends.
    return static_cast<bool>(nimbal::platform::spawnProcess(request, error));
}
