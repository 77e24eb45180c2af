/*
 * Helpers for lock tests that span processes: cleaning up semaphore sets, releasing forked
 * children together, and running the nimbal tool as a lock holder. The classes tie their cleanup
 * to scope, so a test that returns early still removes its sets, opens its gate and kills its
 * tool.
 */
#include "lock_processes.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace nimbal::test {

ScopedTmpLockIds::ScopedTmpLockIds(std::vector<int> ids) : ids_(std::move(ids)) {
    removeSets();
}

ScopedTmpLockIds::~ScopedTmpLockIds() {
    removeSets();
}

void ScopedTmpLockIds::removeSets() const {
    for (const int id : ids_) {
        removeSemaphoreSet("/tmp", id);
    }
}

int lastOperatorOf(const char* path, int projectId, int index) {
    const key_t key = ::ftok(path, projectId);
    // A size and flags of 0 only look a set up and never create one.
    const int semId = key == static_cast<key_t>(-1) ? -1 : ::semget(key, 0, 0);
    return semId < 0 ? -1 : ::semctl(semId, index, GETPID);
}

StartGate::StartGate() {
    int fds[2];
    // No byte is ever written: end of file is the signal. O_CLOEXEC keeps a program started
    // meanwhile from holding the writing end open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    read_ = fds[0];
    write_ = fds[1];
}

StartGate::~StartGate() {
    // Children still blocked in passThrough are let go even if the test never opened the gate.
    open();
    ::close(read_);
}

void StartGate::passThrough() {
    // Our copy of the writing end would keep the gate shut for ourselves.
    ::close(write_);
    char byte = 0;
    // read returns 0 only once every copy of the writing end is closed. So the gate opens when the
    // parent has called open and each forked child has closed its own copy here or exited.
    while (::read(read_, &byte, 1) < 0 && errno == EINTR) {
    }
}

void StartGate::open() {
    if (write_ >= 0) {
        ::close(write_);
        // Makes a second call, such as the destructor's, do nothing instead of closing a reused
        // descriptor.
        write_ = -1;
    }
}

std::vector<std::string> lockTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{NIMBAL_TOOL, "--root", sandbox().root, "lock"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

ToolLockHolder::ToolLockHolder(int lockId) : output_(freshFolder("lock-holder") + "/output") {
    ChildOptions options;
    options.standardOutputFile = output_;
    pid_ = spawnChild(lockTool({"acquire", std::to_string(lockId & 0xff)}), options);
}

ToolLockHolder::~ToolLockHolder() {
    killHard();
}

bool ToolLockHolder::holds() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The file may not exist yet or may be partly written; both count as not yet held and are
        // polled again.
        if (exists(output_) && readFile(output_) == "held\n") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int ToolLockHolder::killHard() {
    // After the first call pid_ is -1, and kill with -1 would signal every process it may reach.
    // The destructor relies on this check after an explicit killHard.
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGKILL);
    const int status = waitForChild(pid_, 10);
    pid_ = -1;
    return status;
}

} // namespace nimbal::test
