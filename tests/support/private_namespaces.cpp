#include "support/private_namespaces.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

bool privateNamespaces = false;

// In the new namespaces: nothing mounted here reaches the machine's mount
// table, and /proc lists the processes of this PID namespace only.
bool mountPrivateProc() {
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

int statusOf(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int runInPrivateNamespaces(int (*body)(int, char**), int argc, char** argv) {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC) != 0) {
        return body(argc, argv);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        // The suite goes with whoever started it, even when that one is
        // killed without a word (a test runner's timeout).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!mountPrivateProc()) {
            std::perror("mount /proc");
            ::_exit(1);
        }
        privateNamespaces = true;
        ::_exit(body(argc, argv));
    }
    // Ends here without exit handlers: a child that one of them would start
    // (a leak checker's tracer) would be born into the new PID namespace,
    // which ended with the suite.
    const int status = statusOf(child);
    std::fflush(nullptr);
    ::_exit(status);
}

bool inPrivateNamespaces() {
    return privateNamespaces;
}

} // namespace nimbal::test
