#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_process.h>

#include "platform/paths/path_existence.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/resolved_path.h"
#include "platform/processes/process_spawn.h"
#include "util/native_utils_log.h"
#include "util/process/bring_to_front.h"
#include "util/process/launch_request.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace {

using nimbal::platform::SpawnedChild;
using nimbal::util::kLogComponent;
using ThreadRoutine = void* (*)(void*);

SpawnedChild spawnWithCallersSettings(const std::string& program, const std::string& argv0,
                                      const std::vector<std::string>& arguments) {
    nimbal::platform::SpawnRequest request;
    request.program = program;
    request.argv = nimbal::util::argumentVector(argv0, arguments);
    nimbal::platform::Result<SpawnedChild> child = nimbal::platform::spawnProcess(request);
    return child ? std::move(*child) : SpawnedChild();
}

// The launch that activates the application: started from the file the path
// resolves to, then brought to the front in the background. Nothing when the path cannot be
// resolved, so that the plain task launch is tried instead; once the launch
// itself has been tried its result stands.
std::optional<bool> launchAndActivate(const std::string& path,
                                      const std::vector<std::string>& arguments) {
    const nimbal::platform::Result<std::string> file = nimbal::platform::resolvedPath(path);
    if (!file) {
        const int error = file.error();
        const char* name = ::strerrorname_np(error);
        Logger::getInstance()->logWarn(
            kLogComponent, "Launch Process get FSRef  ErrorString (%s:%s), For file %s",
            name != nullptr ? name : "", std::strerror(error), path.c_str());
        return std::nullopt;
    }
    SpawnedChild child = spawnWithCallersSettings(*file, path, arguments);
    if (!child) {
        return false;
    }
    // The launch is asynchronous: the activation follows on its own thread.
    nimbal::util::activateInBackground(std::move(child));
    return true;
}

// What the routine's thread starts with. The child is held until the thread
// runs, so its process id cannot be reaped and handed to another process
// before the routine has it.
struct RoutineStart {
    ThreadRoutine routine;
    SpawnedChild child;
};

void* runRoutine(void* argument) {
    std::unique_ptr<RoutineStart> start(static_cast<RoutineStart*>(argument));
    const ThreadRoutine routine = start->routine;
    const auto pid = static_cast<std::intptr_t>(start->child.pid());
    // From here the reaper may collect the child once it ends, so a routine
    // that watches for the process to go away sees it go.
    start.reset();
    // The routine takes the process id as a pointer-sized value.
    return routine(reinterpret_cast<void*>(pid)); // NOLINT(performance-no-int-to-ptr)
}

// Neither joined nor detached: the routine owns its thread. Without a thread
// the child is simply left to the reaper.
void startRoutineThread(ThreadRoutine routine, SpawnedChild child) {
    auto start = std::make_unique<RoutineStart>(RoutineStart{routine, std::move(child)});
    pthread_t thread{};
    if (::pthread_create(&thread, nullptr, runRoutine, start.get()) == 0) {
        (void)start.release();
    }
}

bool launchAsTask(const std::string& path, const std::vector<std::string>& arguments,
                  bool bringToFront, ThreadRoutine threadRoutine) {
    Logger::getInstance()->logInfo(kLogComponent, "Launch Process With Task ");
    SpawnedChild child = spawnWithCallersSettings(path, path, arguments);
    if (!child) {
        return false;
    }
    if (bringToFront) {
        nimbal::util::bringProcessToFront(child.pid(), path);
    } else if (threadRoutine != nullptr) {
        startRoutineThread(threadRoutine, std::move(child));
    }
    return true;
}

} // namespace

bool utilCreateProcess(const std::string& path, const std::vector<std::string>& arguments,
                       bool bringToFront, void* (*threadRoutine)(void*)) {
    if (path.empty() || !nimbal::platform::somethingExistsAt(path)) {
        return false;
    }
    nimbal::util::logLaunchRequest(path, arguments);
    if (bringToFront) {
        if (const std::optional<bool> launched = launchAndActivate(path, arguments)) {
            return *launched;
        }
    }
    return launchAsTask(path, arguments, bringToFront, threadRoutine);
}

bool utilLaunchApplication(const std::string& path) {
    if (!nimbal::platform::somethingExistsAt(path)) {
        return false;
    }
    nimbal::platform::SpawnRequest request;
    request.program = path;
    request.argv = {path};
    // Nobody waits for the application; the reaper collects it when it ends.
    return nimbal::platform::spawnProcess(request).ok();
}

namespace {

// The child starts in the program's own folder, so a relative program path
// would be looked up from there a second time; it is made absolute against
// the caller's folder first.
std::string absoluteProgramPath(const std::string& path) {
    if (path.front() == '/') {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    return here ? std::string(here.get()) + "/" + path : path;
}

nimbal::platform::SpawnedChild startTool(const std::string& path,
                                         const std::vector<std::string>& arguments) {
    nimbal::platform::SpawnRequest request;
    request.program = absoluteProgramPath(path);
    request.argv = nimbal::util::argumentVector(request.program, arguments);
    request.workingFolder = nimbal::platform::parentPath(request.program);
    request.discardOutput = true;
    nimbal::platform::Result<nimbal::platform::SpawnedChild> child =
        nimbal::platform::spawnProcess(request);
    return child ? std::move(*child) : nimbal::platform::SpawnedChild();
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
    if (!nimbal::platform::somethingExistsAt(path)) {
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
        aux = 0;
        return true;
    }
    if (const std::optional<int> status = child.waitForExit()) {
        exitCode = static_cast<unsigned long>(*status);
    }
    return true;
}
