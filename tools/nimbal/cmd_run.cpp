#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runRun(const GlobalOptions& options, const Arguments& arguments) {
    bool wait = false;
    std::size_t at = 0;
    for (; at < arguments.size() && arguments[at].rfind('-', 0) == 0; ++at) {
        if (arguments[at] == "--") {
            ++at;
            break;
        }
        if (arguments[at] != "--wait") {
            return unknownOption(kRunCommand, arguments[at]);
        }
        wait = true;
    }
    if (at >= arguments.size()) {
        return usageError(kRunCommand);
    }
    startLogging(options);
    const Arguments programArguments(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                     arguments.end());
    unsigned long aux = 0;
    unsigned long exitCode = 0;
    if (!utilCreateProcessWithReturnCode(arguments[at], programArguments, aux, wait, exitCode,
                                         false)) {
        std::fprintf(stderr, "nimbal: could not start %s\n", arguments[at].c_str());
        return kExitFailed;
    }
    if (wait) {
        std::printf("%lu\n", exitCode);
    }
    return 0;
}

} // namespace

const Command kRunCommand{
    "run", "[--wait] [--] PROGRAM [ARG...]",
    "start PROGRAM with the arguments as given (no shell) in the folder that holds\n"
    "it, its output and error discarded; with --wait, wait for it to end and print\n"
    "its exit status",
    "nimbal run --wait /usr/bin/test -d /tmp", runRun};

} // namespace nimbal::tool
