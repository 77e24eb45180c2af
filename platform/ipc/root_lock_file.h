#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <chrono>
#include <string>

namespace nimbal::platform {

// A lock that only root processes can take, for exclusion between them that
// must not rest on something another user can remove or rewrite (a System V
// set, which is public). It is the file /run/nimbal/<name> under the
// system root: every folder below the system root is reached without
// following a link and must be root's, and writable by others only when
// sticky; the last one, made 0700 when missing, must be
// writable by root alone. The file is made with O_NOFOLLOW, mode 0600, and
// must be a regular file of root's.
//
// Its slots are the bytes of the file, locked with open-file-description
// locks (F_OFD_SETLK): a lock belongs to this open file, not to a thread or
// a process, so two RootLockFiles of one process exclude each other as two
// processes do, and the kernel lets go when the last descriptor of the open
// file closes, also when its process is killed. The descriptor is
// close-on-exec; a child forked without exec shares the open file and its
// locks, and must neither give them back nor take them as its own.
class RootLockFile {
public:
    // Opens the lock file `name`, making it and its folders as needed. EPERM
    // when the process (or the thread's file-system user) is not root;
    // EINVAL for a name that is empty, "." or "..", or holds a "/"; for a
    // folder or file that fails the checks, EPERM or ENOTDIR, with the
    // reason in words in the failure's path.
    static Result<RootLockFile> open(const std::string& name);
    // The same without making anything: ENOENT when the file or a folder on
    // its way is missing, which means that nobody holds it.
    static Result<RootLockFile> openExisting(const std::string& name);

    // Takes slot `slot` without waiting: ok, or EAGAIN when another open
    // file holds it. A slot this open file holds already counts as taken.
    Status tryTake(int slot = 0);
    // Takes it, waiting as long as it takes.
    Status take(int slot = 0);
    // Takes it, waiting at most `limit`: EAGAIN when the time ran out.
    Status takeWithin(std::chrono::milliseconds limit, int slot = 0);
    // Gives it back; giving back a slot this open file does not hold does
    // nothing.
    void giveBack(int slot = 0);
    // Whether another open file holds one of the `count` slots from
    // `first`. Looks only: takes nothing.
    Result<bool> heldElsewhere(int first = 0, int count = 1) const;

    // The folder of the lock files, under the system root, for messages.
    static std::string folderPath();

private:
    explicit RootLockFile(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
};

} // namespace nimbal::platform
