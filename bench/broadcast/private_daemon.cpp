/*
 * Starts child processes with posix_spawn and waits for them, for a private bus daemon and for
 * single commands. The daemon's standard output is a pipe, and the constructor blocks on it until
 * an address line or end of file arrives. Only a non-empty address is exported to the environment,
 * which later children inherit.
 */
#include "private_daemon.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX gives no header

namespace nimbal::bench {
namespace {

// The daemon writes its address and a newline once it listens.
std::string readLine(int fd) {
    // End of file or a read error also ends the line, so a daemon that exits silently yields an
    // empty string.
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

pid_t spawnWithOutput(const char* const* argv, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the child on this process's own stdout.
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    pid_t child = -1;
    // posix_spawn does not write through argv; its prototype only lacks const.
    const int failed =
        ::posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : child;
}

int waitForExit(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

PrivateDaemon::PrivateDaemon(const std::string& folder) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const platform::UniqueFd reading(ends[0]);
    platform::UniqueFd writing(ends[1]);
    const std::string config = std::string("--config-file=") + NIMBAL_BENCH_BUS_CONFIG;
    const std::string address = "--address=unix:path=" + folder + "/socket";
    // With --nofork the spawned pid stays the daemon's own, so the destructor signals and reaps
    // the right process.
    const char* const argv[] = {"/usr/bin/dbus-daemon", config.c_str(), address.c_str(),
                                "--print-address",      "--nofork",     nullptr};
    daemon_ = spawnWithOutput(argv, writing.get());
    // While this write end stayed open, readLine would never see end of file if the daemon died
    // early.
    writing.reset();
    if (daemon_ > 0) {
        address_ = readLine(reading.get());
    }
    if (!address_.empty()) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
}

PrivateDaemon::~PrivateDaemon() {
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        waitForExit(daemon_);
    }
}

int runChild(const char* const* argv) {
    const platform::UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const pid_t child = spawnWithOutput(argv, nowhere.get());
    return child > 0 ? waitForExit(child) : -1;
}

} // namespace nimbal::bench
