/*
 * Starts a child process, waits for it and hands back its exit code and output. runCommand picks
 * the output file, spawnChild forks and waitForChild reaps, so whoever calls spawnChild directly
 * still has to wait for the pid it returns. commandForUser settles the arguments and library
 * folders in the parent; after the fork the child only redirects, changes user and execs. It
 * reports its own failures as exit codes: 125 for the user switch, 126 for a redirection, 127 for
 * the exec.
 */
#include "support/processes.h"

#include "support/staged_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nimbal::test {
namespace {

// The test's environment with `name` set to `value`, put in front of what
// it held.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
    std::vector<std::string> environment;
    std::string setting = name + "=" + value;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Comparing name.size() + 1 characters takes in the "=", so LD_LIBRARY_PATH_X is no match
        // for LD_LIBRARY_PATH. With the value /s/lib, an entry LD_LIBRARY_PATH=/opt becomes
        // LD_LIBRARY_PATH=/s/lib:/opt. An empty one adds no colon, since the loader reads an empty
        // element as the current folder.
        if (std::strncmp(*entry, setting.c_str(), name.size() + 1) == 0) {
            const char* held = *entry + name.size() + 1;
            setting += std::string(*held != '\0' ? ":" : "") + held;
        } else {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(setting);
    return environment;
}

// The pointers borrow the strings' own storage, so `strings` must outlive them unchanged. The
// closing null marks the end of the list for exec.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        pointers.push_back(const_cast<char*>(s.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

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

// `environment` empty: the test's own.
[[noreturn]] void execChild(const std::vector<char*>& argv, const std::vector<char*>& environment,
                            const ChildOptions& options) {
    // Opened before the user changes, so the files may lie where `asUser` could not write.
    redirectInto(options.standardOutputFile, STDOUT_FILENO);
    redirectInto(options.standardErrorFile, STDERR_FILENO);
    if (options.asUser >= 0) {
        const struct passwd* entry = ::getpwuid(static_cast<uid_t>(options.asUser));
        const gid_t group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(options.asUser);
        // setuid comes last: once root is given up, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 ||
            ::setuid(static_cast<uid_t>(options.asUser)) != 0) {
            ::_exit(125);
        }
    }
    if (environment.empty()) {
        ::execv(argv[0], argv.data());
    } else {
        ::execve(argv[0], argv.data(), environment.data());
    }
    ::_exit(127);
}

} // namespace

pid_t spawnChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Everything is made before the fork: the child only switches and execs.
    const CommandForUser command = commandForUser(options.asUser, argv);
    // Left empty, this makes execChild call execv, which passes on the test's environment as it
    // is.
    std::vector<std::string> environment;
    if (!command.libraryPath.empty()) {
        environment = environmentWith("LD_LIBRARY_PATH", command.libraryPath);
    }
    const std::vector<char*> args = pointersTo(command.argv);
    const std::vector<char*> envp =
        environment.empty() ? std::vector<char*>() : pointersTo(environment);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        execChild(args, envp, options);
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
        // WNOHANG keeps the deadline check below reachable while the child runs. Asked before that
        // check, it still reports a child that ended just in time. Death by SIGKILL (9) gives 128
        // + 9 = 137.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        // The blocking waitpid after the kill reaps the child, so no zombie is left behind.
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
    if (output != nullptr && withOutput.standardOutputFile.empty()) {
        // A file rather than a pipe: nothing is read until the child has ended, and a full pipe
        // would block it before that.
        char name[] = "/tmp/nimbal-output-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        withOutput.standardOutputFile = name;
    }
    pid_t child = -1;
    try {
        child = spawnChild(argv, withOutput);
    } catch (...) {
        // `options`, not `withOutput`, tells whether the file was made here; one that the caller
        // named is kept.
        if (output != nullptr && options.standardOutputFile.empty()) {
            ::unlink(withOutput.standardOutputFile.c_str());
        }
        throw;
    }
    const int status = waitForChild(child);
    if (output != nullptr) {
        captured.clear();
        const int fd = ::open(withOutput.standardOutputFile.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        // A file that cannot be opened leaves `output` empty, and the child's status is returned
        // all the same.
        for (ssize_t got = 0; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            captured.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (options.standardOutputFile.empty()) {
            ::unlink(withOutput.standardOutputFile.c_str());
        }
        *output = captured;
    }
    return status;
}

} // namespace nimbal::test
