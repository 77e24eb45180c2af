/*
 * Starts real programs for the tests and collects how they end. A child is forked, has its output
 * streams redirected and its user changed as asked, and is then replaced by the program; the
 * parent polls for its exit up to a time limit. runCommand chains both halves and passes the
 * output through a file. Failures between the fork and the start of the program show only as exit
 * codes of the child.
 */
#include "support/processes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbal::test {
namespace {

// In the child only: points `target` at a fresh file.
void redirectInto(const std::string& file, int target) {
    if (file.empty()) {
        return;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, target) < 0) {
        ::_exit(126);
    }
}

// Exits with 126 when a redirection fails, 125 when the user cannot be switched and 127 when the
// program cannot be run; a program that ends with the same code looks alike to the parent.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Opened before the switch of user, so that user needs no write access to the files' folder.
    redirectInto(options.standardOutputFile, STDOUT_FILENO);
    redirectInto(options.standardErrorFile, STDERR_FILENO);
    if (options.asUser >= 0) {
        const struct passwd* entry = ::getpwuid(static_cast<uid_t>(options.asUser));
        const gid_t group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(options.asUser);
        // The uid goes last: once root is given up, the groups can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
            ::setuid(static_cast<uid_t>(options.asUser)) != 0) {
            ::_exit(125);
        }
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

} // namespace

pid_t spawnChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        execChild(argv, options);
    }
    return pid;
}

std::string systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

int waitForChild(pid_t pid, int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        // Past the deadline the child is killed and reaped, so no zombie stays; processes it
        // started itself are not signalled.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int runCommand(const std::vector<std::string>& argv, std::string* output,
               const ChildOptions& options) {
    ChildOptions withOutput = options;
    std::string captured;
    // A file and not a pipe: it is read only after the child has ended, and a full pipe would
    // block the child until the time limit.
    if (output != nullptr && withOutput.standardOutputFile.empty()) {
        char name[] = "/tmp/nimbal-output-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        withOutput.standardOutputFile = name;
    }
    const int status = waitForChild(spawnChild(argv, withOutput));
    if (output != nullptr) {
        captured.clear();
        const int fd = ::open(withOutput.standardOutputFile.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got = 0; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            captured.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Only the temporary file is removed; one named by the caller stays.
        if (options.standardOutputFile.empty()) {
            ::unlink(withOutput.standardOutputFile.c_str());
        }
        *output = captured;
    }
    return status;
}

} // namespace nimbal::test
