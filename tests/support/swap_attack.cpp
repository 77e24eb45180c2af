/*
 * Two tools for testing work in a folder that somebody else keeps changing. One is a child
 * process, tied to the life of its object, that exchanges two names without pause. The other walks
 * a tree and records the state of its items as text, so that the tree can be compared before and
 * after.
 */
#include "support/swap_attack.h"

#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

[[noreturn]] void swapForever(uid_t user, const std::string& first, const std::string& second) {
    // A process that is not root attacks as itself.
    if (user != ::geteuid()) {
        const struct passwd* entry = ::getpwuid(user);
        const gid_t group = entry != nullptr ? entry->pw_gid : user;
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
            ::_exit(125);
        }
    }
    // Results are ignored and the loop has no exit, so only a signal ends it.
    for (;;) {
        ::syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(),
                  RENAME_EXCHANGE);
    }
}

// nftw hands its callback no argument of the caller's, so the map is reached through this
// variable; two walks must not run at once.
std::map<std::string, std::string>* manifestInProgress = nullptr;

std::string fileChecksum(const char* path) {
    std::string content;
    // If the item was replaced since its stat, O_NOFOLLOW refuses a link and O_NONBLOCK keeps a
    // FIFO from blocking the open. A file that cannot be opened is hashed as empty.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    char buffer[65536];
    for (ssize_t got = 0; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // std::hash promises equal results only within one run of the program, so manifests of
    // different runs cannot be compared.
    return std::to_string(std::hash<std::string>{}(content));
}

std::string linkText(const char* path) {
    char text[4096];
    const ssize_t length = ::readlink(path, text, sizeof text);
    return length < 0 ? std::string("?") : std::string(text, static_cast<std::size_t>(length));
}

int recordItem(const char* path, const struct stat* st, int, struct FTW*) {
    std::string facts = std::to_string(st->st_mode) + " " + std::to_string(st->st_uid) + ":" +
                        std::to_string(st->st_gid) + " size " + std::to_string(st->st_size) +
                        " links " + std::to_string(st->st_nlink) + " changed " +
                        std::to_string(st->st_ctim.tv_sec) + "." +
                        std::to_string(st->st_ctim.tv_nsec);
    if (S_ISREG(st->st_mode)) {
        facts += " content " + fileChecksum(path);
    } else if (S_ISLNK(st->st_mode)) {
        facts += " -> " + linkText(path);
    }
    (*manifestInProgress)[path] = facts;
    return 0;
}

} // namespace

ExchangeLoop::ExchangeLoop(uid_t user, const std::string& first, const std::string& second) {
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        swapForever(user, first, second);
    }
}

ExchangeLoop::~ExchangeLoop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ExchangeLoop::running() const {
    // While the child lives, waitid leaves si_pid at 0. WNOWAIT keeps an ended child waitable, so
    // the destructor can still reap it.
    siginfo_t info{};
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

std::map<std::string, std::string> treeManifest(const std::string& folder) {
    std::map<std::string, std::string> manifest;
    // FTW_PHYS reports links as themselves, so the walk does not leave the tree through one.
    manifestInProgress = &manifest;
    ::nftw(folder.c_str(), recordItem, 16, FTW_PHYS);
    manifestInProgress = nullptr;
    return manifest;
}

} // namespace nimbal::test
