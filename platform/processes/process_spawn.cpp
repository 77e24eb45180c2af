#include "platform/processes/process_spawn.h"

#include "platform/processes/child_reaper.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace nimbal::platform {
namespace {

// Owns the file actions of one spawn.
class FileActions {
public:
    FileActions() : ready_(::posix_spawn_file_actions_init(&actions_) == 0) {}
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (ready_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }

    // The child's standard output and error go to the null device.
    int discardOutput() {
        const int status =
            ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        return status != 0
                   ? status
                   : ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }

    int changeFolder(const std::string& folder) {
        return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
    }

    // The host's own descriptors stay with the host: a tool we start must
    // not keep its sockets, pipes or lock files open.
    int closeNonStandardDescriptors() {
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

    bool ready() const { return ready_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ready_;
};

// Owns the attributes of one spawn: the child starts with no signal blocked
// and every signal at its default action, whichever host thread started it
// and whatever that thread blocks or the host ignores.
class CleanSignalAttributes {
public:
    CleanSignalAttributes() : status_(::posix_spawnattr_init(&attributes_)) {
        ready_ = status_ == 0;
        if (ready_) {
            status_ = configure();
        }
    }
    CleanSignalAttributes(const CleanSignalAttributes&) = delete;
    CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;
    ~CleanSignalAttributes() {
        if (ready_) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }

    int status() const { return status_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    int configure() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int status = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (status == 0) {
            status = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        }
        if (status == 0) {
            status = ::posix_spawnattr_setflags(
                &attributes_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        }
        return status;
    }

    posix_spawnattr_t attributes_{};
    int status_;
    bool ready_ = false;
};

int prepareActions(const SpawnRequest& request, FileActions& actions) {
    if (!actions.ready()) {
        return ENOMEM;
    }
    int status = 0;
    if (request.discardOutput) {
        status = actions.discardOutput();
    }
    if (status == 0 && !request.workingFolder.empty()) {
        status = actions.changeFolder(request.workingFolder);
    }
    return status != 0 ? status : actions.closeNonStandardDescriptors();
}

std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

SpawnedChild::SpawnedChild(SpawnedChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

SpawnedChild& SpawnedChild::operator=(SpawnedChild&& other) noexcept {
    if (this != &other) {
        reapInBackground();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

std::optional<int> SpawnedChild::waitForExit() {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    if (done < 0) {
        return std::nullopt;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
}

void SpawnedChild::reapInBackground() {
    if (pid_ > 0) {
        reapWhenExited(std::exchange(pid_, -1));
    }
}

Result<SpawnedChild> spawnProcess(const SpawnRequest& request) {
    FileActions actions;
    int error = prepareActions(request, actions);
    const CleanSignalAttributes attributes;
    if (error == 0) {
        error = attributes.status();
    }
    if (error != 0) {
        return Status{error};
    }
    const std::vector<char*> argv = argumentPointers(request.argv);
    const auto spawn = request.searchPath ? ::posix_spawnp : ::posix_spawn;
    pid_t pid = -1;
    error =
        spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) {
        return Status{error};
    }
    return SpawnedChild(pid);
}

} // namespace nimbal::platform
