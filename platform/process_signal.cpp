/*
 * Checks the id's sign before kill(2), so SIGKILL goes to one process.
 */
#include "platform/process_signal.h"

#include <csignal>

namespace nimbal::platform {

bool killProcessAtOnce(int pid) {
    if (pid <= 0) {
        return false;
    }
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace nimbal::platform
