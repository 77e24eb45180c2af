/*
 * Prepares what a launch writes to the log and passes to the spawn, without starting anything
 * itself.
 */
#include "util/process/launch_request.h"

#include "util/native_utils_log.h"

#include <NimbalBridge/logger.h>

namespace nimbal::util {

void logLaunchRequest(const std::string& path, const std::vector<std::string>& arguments) {
    Logger* log = Logger::getInstance();
    log->logDebug(kLogComponent, "Launch Process at path %s", path.c_str());
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // The index is cast because "%d" reads an int, not a size_t.
        log->logDebug(kLogComponent, "Launch Process With Arg %d : %s", static_cast<int>(index),
                      arguments[index].c_str());
    }
}

std::vector<std::string> argumentVector(const std::string& program,
                                        const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    // Goes in first, so even a launch without arguments has one entry: "/a/b" with {"-x"} gives
    // {"/a/b", "-x"}.
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace nimbal::util
