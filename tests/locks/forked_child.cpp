/*
 * Implements the two-pipe handshake between a test and its forked child, plus raw look-ups of
 * semaphore sets. One byte is one step; each side keeps only the pipe ends it uses, and the parent
 * reaps the child once, through finish() or the destructor.
 */
#include "forked_child.h"

#include "support/processes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

void closeBoth(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) {
            ::close(fd);
            // The -1 marks the end as closed, so closing again does nothing.
            fd = -1;
        }
    }
}

void closeOne(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void sendByte(int fd) {
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// A timeout of -1 waits without limit. When the writing end is closed, poll returns but read
// yields 0 bytes, giving false.
bool receiveByte(int fd, int timeoutMilliseconds) {
    struct pollfd ready {};
    ready.fd = fd;
    ready.events = POLLIN;
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, timeoutMilliseconds);
    } while (polled < 0 && errno == EINTR);
    char byte = 0;
    return polled == 1 && ::read(fd, &byte, 1) == 1;
}

int setOf(const char* path, int projectId) {
    const key_t key = ::ftok(path, projectId);
    // Zero size and flags look up an existing set without creating one.
    return key == static_cast<key_t>(-1) ? -1 : ::semget(key, 0, 0);
}

} // namespace

ForkedChild::ForkedChild(const std::function<int(ForkedChild&)>& body) {
    if (::pipe2(toParent_, O_CLOEXEC) != 0 || ::pipe2(toChild_, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        closeOne(toParent_[0]);
        closeOne(toChild_[1]);
        ::_exit(body(*this));
    }
    // If the parent kept its copy of the child's writing end, waitForChild could not notice a
    // child that died and would sit out its timeout.
    closeOne(toParent_[1]);
    closeOne(toChild_[0]);
}

ForkedChild::~ForkedChild() {
    if (!reaped_ && pid_ > 0) {
        killHard();
        finish();
    }
    closeBoth(toParent_);
    closeBoth(toChild_);
}

void ForkedChild::tellParent() {
    sendByte(toParent_[1]);
}

void ForkedChild::waitForParent() {
    (void)receiveByte(toChild_[0], -1);
}

bool ForkedChild::waitForChild(int timeoutSeconds) {
    return receiveByte(toParent_[0], timeoutSeconds * 1000);
}

void ForkedChild::tellChild() {
    sendByte(toChild_[1]);
}

void ForkedChild::killHard() {
    ::kill(pid_, SIGKILL);
}

int ForkedChild::finish(int timeoutSeconds) {
    if (reaped_) {
        // The pid may already belong to another process, so a second call must not wait on it.
        return -1;
    }
    reaped_ = true;
    // Qualified because the member waitForChild hides the free function.
    return ::nimbal::test::waitForChild(pid_, timeoutSeconds);
}

int semaphoreValueOf(const char* path, int projectId, int index) {
    const int semId = setOf(path, projectId);
    return semId < 0 ? -1 : ::semctl(semId, index, GETVAL);
}

bool semaphoreSetExists(const char* path, int projectId) {
    return setOf(path, projectId) >= 0;
}

} // namespace nimbal::test
