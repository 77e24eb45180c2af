/*
 * Gives a test real file systems to mount and discard. A test enters a private mount namespace
 * first, then builds a TestMount through one of the factories, each of which makes the target
 * folder, tries the mount and keeps the outcome in the object it returns. The destructor unmounts
 * only what was mounted. makeImage prepares the file that TestMount::image can then mount.
 */
#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

namespace nimbal::test {

bool enterPrivateMountNamespace(std::string& why) {
    // Set only once both system calls have worked, so a failed attempt is tried afresh by the next
    // caller, while a success is never repeated.
    static bool entered = false;
    if (entered) {
        return true;
    }
    if (!runningAsRoot()) {
        why = "needs root to mount file systems";
        return false;
    }
    // The order matters: making "/" private before unshare would change the namespace shared with
    // other processes. The new namespace starts as a copy that keeps shared propagation, so
    // without the recursive MS_PRIVATE later mounts could still spread back.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("no mount namespace of our own: ") + std::strerror(errno);
        return false;
    }
    entered = true;
    return true;
}

TestMount TestMount::memory(const std::string& target) {
    TestMount m;
    m.target_ = target;
    makeFolders(target);
    m.mounted_ = ::mount("nimbal-test", target.c_str(), "tmpfs", 0, "size=4m") == 0;
    if (!m.mounted_) {
        m.error_ = std::strerror(errno);
    }
    return m;
}

TestMount TestMount::bind(const std::string& source, const std::string& target) {
    TestMount m;
    m.target_ = target;
    makeFolders(target);
    // Without MS_REC, file systems mounted below `source` are not carried along.
    m.mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!m.mounted_) {
        m.error_ = std::strerror(errno);
    }
    return m;
}

// mount(8) finds a free loop device and gives it back when the file system
// is unmounted.
TestMount TestMount::image(const std::string& imageFile, const std::string& type,
                           const std::string& target) {
    TestMount m;
    m.target_ = target;
    makeFolders(target);
    const std::string mount = systemProgram("mount");
    // The error file sits beside the target, not in it, where a successful mount would hide it.
    const ChildOptions quiet{-1, "/dev/null", target + ".mount-errors"};
    m.mounted_ = !mount.empty() && runCommand({mount, "-o", "loop", "-t", type, imageFile, target},
                                              nullptr, quiet) == 0;
    if (!m.mounted_) {
        m.error_ = "mount -t " + type + ": " + readFile(target + ".mount-errors");
    }
    return m;
}

// Clearing the flag in `other` leaves one owner, so the mount is undone once.
TestMount::TestMount(TestMount&& other) noexcept
    : target_(std::move(other.target_)), mounted_(std::exchange(other.mounted_, false)),
      error_(std::move(other.error_)) {}

TestMount::~TestMount() {
    if (mounted_) {
        ::umount2(target_.c_str(), MNT_DETACH);
    }
}

bool makeImage(const std::string& imageFile, int sizeMiB,
               const std::vector<std::string>& mkfsCommand, std::string& why) {
    const int fd = ::open(imageFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    // Widened before the shift from MiB to bytes: 8 becomes 8388608.
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sizeMiB) << 20) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!sized) {
        why = "cannot make the image file " + imageFile;
        return false;
    }
    std::vector<std::string> command = mkfsCommand;
    // Reads element 0, so `mkfsCommand` must hold at least the program name.
    command[0] = systemProgram(mkfsCommand[0]);
    if (command[0].empty()) {
        why = mkfsCommand[0] + " is not installed";
        return false;
    }
    command.push_back(imageFile);
    const ChildOptions quiet{-1, "/dev/null", imageFile + ".mkfs-errors"};
    if (runCommand(command, nullptr, quiet) != 0) {
        why = mkfsCommand[0] + " failed: " + readFile(imageFile + ".mkfs-errors");
        return false;
    }
    return true;
}

} // namespace nimbal::test
