#include "platform/processes/child_reaper.h"

#include "platform/processes/detached_thread.h"

#include <cerrno>
#include <cstdint>
#include <sys/wait.h>

// Each child that nobody waits for gets a small thread of its own that waits
// for exactly that process id. Waiting for one id never takes a child of the
// host's (as waitpid(-1) would), needs no SIGCHLD handler (the disposition
// belongs to the host), and keeps no list that a fork or the end of the
// process could leave half-updated. The threads block every signal, so the
// host's signals always go to the host's own threads. The cost is one mostly
// idle thread per running child, and the installer starts few children at a
// time.
//
// The id stays reserved for the child until its thread reaps it, and that
// happens only once the child has ended and its owner (SpawnedChild) has let
// go of it; see SpawnedChild for when each caller does so.

namespace nimbal::platform {
namespace {

constexpr std::size_t kReaperStackBytes = 128 * 1024;

void* waitForChild(void* argument) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

} // namespace

void reapWhenExited(pid_t pid) {
    // Without a thread (the system is out of them) the child is left as it
    // is; it then stays a zombie until the host ends.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* const argument = reinterpret_cast<void*>(static_cast<std::intptr_t>(pid));
    (void)startDetachedThread(waitForChild, argument, "nimbal-reaper", kReaperStackBytes);
}

} // namespace nimbal::platform
