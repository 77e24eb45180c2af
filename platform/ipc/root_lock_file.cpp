#include "platform/ipc/root_lock_file.h"

#include <NimbalBridge/system_root.h>

#include "platform/users/identity_lock.h"
#include "platform/users/user_ids.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nimbal::platform {
namespace {

struct Step {
    const char* name;
    bool last;
};
// Not below /run/lock: everyone may make folders there, so another user
// could make ours first and shut root's locks out. Only root makes folders
// in /run.
constexpr std::array<Step, 2> kFolderSteps{{{"run", false}, {"nimbal", true}}};

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr auto kFirstPoll = std::chrono::microseconds(200);
constexpr auto kLongestPoll = std::chrono::milliseconds(10);

bool isValidName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string modeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A folder on the way may be writable by others only when sticky: nobody
// else can then rename or remove what root put in it. The last one is
// writable by root alone.
Status folderFault(const struct stat& folder, const std::string& path, bool last) {
    if (folder.st_uid != 0) {
        return Status{EPERM, path + " is owned by user " + std::to_string(folder.st_uid)};
    }
    const bool othersWrite = (folder.st_mode & kWritableByOthers) != 0;
    if (othersWrite && (last || (folder.st_mode & S_ISVTX) == 0)) {
        return Status{EPERM, path + " has mode " + modeText(folder.st_mode)};
    }
    return {};
}

// Opens `name` in `parent` as a folder, never through a link; makes it first
// when `create` says so.
Result<UniqueFd> openStep(int parent, const Step& step, const std::string& path, bool create) {
    UniqueFd folder(::openat(parent, step.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder && errno == ENOENT && create) {
        if (::mkdirat(parent, step.name, step.last ? 0700 : 0755) != 0 && errno != EEXIST) {
            return lastError(path);
        }
        folder.reset(::openat(parent, step.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!folder) {
        // A link in a folder's place is no folder of ours.
        return Status{errno == ELOOP ? ENOTDIR : errno, path};
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        return lastError(path);
    }
    if (Status fault = folderFault(status, path, step.last); !fault.ok()) {
        return fault;
    }
    return folder;
}

Result<UniqueFd> openLockFolder(bool create) {
    const std::string root = systemRoot();
    // The system root is the host's choice and is taken as it is given.
    UniqueFd folder(::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return lastError(root.empty() ? "/" : root);
    }
    std::string path = root;
    for (const Step& step : kFolderSteps) {
        path += std::string("/") + step.name;
        Result<UniqueFd> next = openStep(folder.get(), step, path, create);
        if (!next) {
            return next.status();
        }
        folder = std::move(*next);
    }
    return folder;
}

Result<UniqueFd> openLockFile(const std::string& name, bool create) {
    if (!isValidName(name)) {
        return Status{EINVAL, name};
    }
    // What root makes here must be root's: no other thread may switch the
    // process's effective user meanwhile, and this thread must not work
    // with another user's file identity.
    const SteadyIdentityHold steady;
    if (effectiveUserId() != 0 || ::setfsuid(static_cast<uid_t>(-1)) != 0) {
        return Status{EPERM, "only root takes root's lock files"};
    }
    Result<UniqueFd> folder = openLockFolder(create);
    if (!folder) {
        return folder.status();
    }
    const std::string path = RootLockFile::folderPath() + "/" + name;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    UniqueFd file(::openat(folder->get(), name.c_str(), flags, 0600));
    if (!file) {
        return Status{errno == ELOOP ? EPERM : errno, path};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return lastError(path);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != 0) {
        return Status{EPERM, path + " is no regular file of root's"};
    }
    return file;
}

struct flock slotRange(short type, int first, int count) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = first;
    range.l_len = count;
    return range;
}

} // namespace

Result<RootLockFile> RootLockFile::open(const std::string& name) {
    Result<UniqueFd> file = openLockFile(name, true);
    if (!file) {
        return file.status();
    }
    return RootLockFile(std::move(*file));
}

Result<RootLockFile> RootLockFile::openExisting(const std::string& name) {
    Result<UniqueFd> file = openLockFile(name, false);
    if (!file) {
        return file.status();
    }
    return RootLockFile(std::move(*file));
}

std::string RootLockFile::folderPath() {
    return underSystemRoot("/run/nimbal");
}

Status RootLockFile::tryTake(int slot) {
    struct flock range = slotRange(F_WRLCK, slot, 1);
    if (::fcntl(fd_.get(), F_OFD_SETLK, &range) == 0) {
        return {};
    }
    return Status{errno == EACCES ? EAGAIN : errno};
}

Status RootLockFile::take(int slot) {
    struct flock range = slotRange(F_WRLCK, slot, 1);
    while (::fcntl(fd_.get(), F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR) {
            return lastError();
        }
    }
    return {};
}

// The kernel has no timed wait for a file lock; a holder keeps one for the
// length of some work, so polling, ever less often, costs little.
Status RootLockFile::takeWithin(std::chrono::milliseconds limit, int slot) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::microseconds pause = kFirstPoll;
    for (;;) {
        Status taken = tryTake(slot);
        if (taken.error != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            return taken;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPoll);
    }
}

void RootLockFile::giveBack(int slot) {
    struct flock range = slotRange(F_UNLCK, slot, 1);
    (void)::fcntl(fd_.get(), F_OFD_SETLK, &range);
}

Result<bool> RootLockFile::heldElsewhere(int first, int count) const {
    struct flock range = slotRange(F_WRLCK, first, count);
    if (::fcntl(fd_.get(), F_OFD_GETLK, &range) != 0) {
        return lastError();
    }
    return range.l_type != F_UNLCK;
}

} // namespace nimbal::platform
