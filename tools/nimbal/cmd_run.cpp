#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nimbal::tool {
namespace {

// The library reports a signal's number as the exit status; the SIGCHLD the
// child's end raises tells the two apart before the library reaps it.
volatile std::sig_atomic_t endedBySignal = 0;

// Runs as a signal handler, so it does no more than set a sig_atomic_t flag. CLD_DUMPED is also a
// death by signal, with a core dump.
void noteChildEnd(int /*signal*/, siginfo_t* info, void* /*context*/) {
    if (info->si_code == CLD_KILLED || info->si_code == CLD_DUMPED) {
        endedBySignal = 1;
    }
}

void watchChildEnds() {
    struct sigaction action {};
    action.sa_sigaction = noteChildEnd;
    // SA_NOCLDSTOP leaves out children that merely stop, and SA_RESTART lets interrupted system
    // calls, such as a wait, go on.
    action.sa_flags = SA_SIGINFO | SA_NOCLDSTOP | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

// Like a shell: the exit status, or 128 + the signal's number.
int statusOfChild(unsigned long exitCode) {
    // A child ended by signal 9 gives 128 + 9 = 137; one that exits with 3 gives 3.
    return static_cast<int>(endedBySignal != 0 ? 128 + exitCode : exitCode & 0xff);
}

int runRun(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kRunCommand, arguments, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    if (operands.empty()) {
        return usageError(kRunCommand);
    }
    const bool printStatus = line->has("print-status");
    const bool wait = line->has("wait") || printStatus;
    startLogging(options);
    const Arguments programArguments(operands.begin() + 1, operands.end());
    // The library starts the path it is given; a bare name is looked up
    // in PATH here, as execvp does.
    std::string program;
    if (const Cause cause = findProgram(operands[0], program)) {
        return failure(kRunCommand, *cause);
    }
    watchChildEnds();
    unsigned long aux = 0;
    unsigned long exitCode = 0;
    if (!utilCreateProcessWithReturnCode(program, programArguments, aux, wait, exitCode, false)) {
        return failure(kRunCommand, "cannot start '" + program + "' (the log tells more)");
    }
    if (!wait) {
        return 0;
    }
    const int childStatus = statusOfChild(exitCode);
    if (printStatus) {
        std::printf("%d\n", childStatus);
    }
    return childStatus;
}

} // namespace

const Command kRunCommand{
    "run",
    "[--wait] [--print-status] [--] PROGRAM [ARG...]",
    "start PROGRAM with the arguments as given (no shell) in the folder that holds\n"
    "it, its output and error discarded; a PROGRAM without a slash is looked up in\n"
    "the folders of PATH, as execvp does. With --wait, wait for it to end and exit\n"
    "with its status (128 + N when signal N ended it); --print-status also prints\n"
    "that status. Options end at PROGRAM",
    "nimbal run --wait /usr/bin/test -d /tmp",
    runRun,
    {{"wait", nullptr, "wait for PROGRAM to end and exit with its status"},
     {"print-status", nullptr, "wait, and print the status on standard output"}},
    {offerPrograms(), offerFiles()},
    1};

} // namespace nimbal::tool
