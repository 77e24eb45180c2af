#include "platform/processes/process_handle.h"

#include "platform/base/descriptor_io.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

std::string procEntry(int pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

std::optional<std::string> executableOf(int pid) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(procEntry(pid, "exe").c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The first of the four ids on the "Uid:" line of /proc/<pid>/status.
std::optional<UserId> realUserOf(int pid) {
    constexpr std::size_t kStatusLimit = 64 * 1024;
    const UniqueFd status(::open(procEntry(pid, "status").c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!status || !readToEnd(status.get(), text, kStatusLimit).ok()) {
        return std::nullopt;
    }
    const std::size_t line = text.find("\nUid:");
    if (line == std::string::npos) {
        return std::nullopt;
    }
    const char* start = text.c_str() + line + 5;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(start, &end, 10);
    if (errno != 0 || end == start || uid > UINT_MAX) {
        return std::nullopt;
    }
    return static_cast<UserId>(uid);
}

// Through syscall(2): Debian 12's <sys/pidfd.h> declares the wrappers without
// C linkage, so C++ cannot link against them.
int openPidfd(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

bool sendSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U) == 0;
}

} // namespace

std::optional<ProcessHandle> ProcessHandle::open(int pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    UniqueFd pidfd(openPidfd(pid));
    if (!pidfd) {
        return std::nullopt;
    }
    return ProcessHandle(pid, std::move(pidfd));
}

std::optional<ProcessFacts> ProcessHandle::facts() const {
    auto executable = executableOf(pid_);
    const auto realUser = realUserOf(pid_);
    // The pidfd keeps naming our process after it ends, but /proc/<pid> may
    // by then be a newcomer's: the facts count only if ours still runs, and
    // so still holds the id.
    if (!executable || !realUser || !stillRunning()) {
        return std::nullopt;
    }
    return ProcessFacts{std::move(*executable), *realUser};
}

bool ProcessHandle::kill() const {
    return sendSignal(pidfd_.get(), SIGKILL);
}

bool ProcessHandle::stillRunning() const {
    return sendSignal(pidfd_.get(), 0);
}

namespace test_seam {

ProcessHandle handleWithReusedId(int pid, UniqueFd pidfd) {
    return ProcessHandle(pid, std::move(pidfd));
}

} // namespace test_seam

} // namespace nimbal::platform
