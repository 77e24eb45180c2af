/*
 * Starts a program in its own folder with its output discarded, and optionally waits for its exit
 * status. The checks for an empty and a missing path come first, each with its own log line, and
 * only then is the request logged and the child spawned. A true result means that the program was
 * started, not that it succeeded.
 */
#include <NimbalBridge/util_process.h>

#include "platform/path_parts.h"
#include "platform/process_spawn.h"
#include "util/files_existence.h"
#include "util/native_utils_log.h"
#include "util/process/launch_request.h"

#include <NimbalBridge/logger.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using nimbal::util::kLogComponent;

// The child starts in the program's own folder, so a relative program path
// would be looked up from there a second time; it is made absolute against
// the caller's folder first.
std::string absoluteProgramPath(const std::string& path) {
    // Reading the first character needs a non-empty path, which the exported function ensures
    // before it gets here.
    if (path.front() == '/') {
        return path;
    }
    // Given a null buffer, getcwd allocates one with malloc, so it must be released with free.
    // From "/home/u", "bin/tool" becomes "/home/u/bin/tool"; if the folder cannot be determined,
    // the path stays relative.
    const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    return here ? std::string(here.get()) + "/" + path : path;
}

nimbal::platform::SpawnedChild startTool(const std::string& path,
                                         const std::vector<std::string>& arguments) {
    nimbal::platform::SpawnRequest request;
    request.program = absoluteProgramPath(path);
    // The arguments and the working folder both derive from the absolute path, so program must be
    // set first.
    request.argv = nimbal::util::argumentVector(request.program, arguments);
    request.workingFolder = nimbal::platform::parentPath(request.program);
    request.discardOutput = true;
    int error = 0;
    return nimbal::platform::spawnProcess(request, error);
}

} // namespace

bool utilCreateProcessWithReturnCode(const std::string& path,
                                     const std::vector<std::string>& arguments, unsigned long& aux,
                                     bool waitForExit, unsigned long& exitCode, bool /*unused*/) {
    Logger* log = Logger::getInstance();
    if (path.empty()) {
        log->logError(kLogComponent, "CreateProcess failed. PathToProcess does not exist.");
        return false;
    }
    // A relative path is checked against the caller's folder, the same base that startTool uses to
    // make it absolute.
    if (!nimbal::util::somethingExistsAt(path)) {
        log->logError(kLogComponent, "File doesnot exists at: '%s'", path.c_str());
        return false;
    }
    nimbal::util::logLaunchRequest(path, arguments);
    log->logInfo(kLogComponent, "Launch Process With Task ");
    nimbal::platform::SpawnedChild child = startTool(path, arguments);
    if (!child) {
        log->logError(kLogComponent, "Launch Process With Task ");
        return false;
    }
    if (!waitForExit) {
        // The child runs on; the library's reaper collects it when it ends.
        exitCode = 0;
        // Both outputs are zeroed since no status exists yet; a caller cannot read this 0 as a
        // successful exit.
        aux = 0;
        return true;
    }
    if (const std::optional<int> status = child.waitForExit()) {
        exitCode = static_cast<unsigned long>(*status);
    }
    return true;
}
