// In a plain chroot no entry of /proc/self/mountinfo covers `/`: the table
// lists only the mounts inside the new root (its /proc, say), and the file
// system that holds the root has its mount point outside it. The volume
// lookups still answer for every path there, from the root's device.
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

// What the lookups answer in the chroot, one "question=answer" line each,
// "(none)" for a refusal.
std::string answersInChroot() {
    std::string volume;
    std::string name;
    bool sensitive = false;
    std::ostringstream out;
    const auto volumeOf = [&volume](const std::string& path) {
        volume.clear();
        return util_getVolumePath(path, volume) ? volume : std::string("(none)");
    };
    out << "volume /=" << volumeOf("/") << "\n";
    out << "volume /etc/hostname=" << volumeOf("/etc/hostname") << "\n";
    out << "volume /missing/below=" << volumeOf("/missing/below") << "\n";
    out << "volume /proc/self=" << volumeOf("/proc/self") << "\n";
    out << "volume name /=" << (utilGetVolumeNameOfPath("/", name) ? name : "(none)") << "\n";
    out << "case sensitive /="
        << (utilIsDriveCaseSensitive("/", sensitive) ? (sensitive ? "yes" : "no") : "(none)")
        << "\n";
    std::string mountTable;
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t got = 0; table >= 0 && (got = ::read(table, buffer, sizeof buffer)) > 0;) {
        mountTable.append(buffer, static_cast<std::size_t>(got));
    }
    out << "mount points=";
    std::istringstream lines(mountTable);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        out << mountPoint << " ";
    }
    out << "\n";
    return out.str();
}

// Runs answersInChroot() in a child that entered a mount namespace of its
// own, mounted a /proc inside `root` and changed its root to it; its lines,
// or "" when the child could not get there.
std::string askInChroot(const std::string& root) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const bool entered = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) == 0 &&
                             ::chroot(root.c_str()) == 0 && ::chdir("/") == 0;
        if (!entered) {
            ::_exit(3);
        }
        const std::string answers = answersInChroot();
        ::_exit(::write(ends[1], answers.data(), answers.size()) ==
                        static_cast<ssize_t>(answers.size())
                    ? 0
                    : 4);
    }
    ::close(ends[1]);
    std::string answers;
    char buffer[4096];
    for (ssize_t got = 0; child > 0 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        answers.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    return child > 0 && waitForChild(child) == 0 ? answers : std::string();
}

std::map<std::string, std::string> byQuestion(const std::string& answers) {
    std::map<std::string, std::string> found;
    std::istringstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        found[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

TEST(VolumeInAChroot, TheRootsVolumeAnswersWhereNoMountEntryCoversIt) {
    NIMBAL_REQUIRE_ROOT();
    const std::string root = freshFolder("chroot");
    makeFolders(root + "/proc");
    makeFolders(root + "/etc");
    writeFile(root + "/etc/hostname", "chroot\n");
    const std::string answers = askInChroot(root);
    ASSERT_FALSE(answers.empty()) << "the child could not enter the chroot";
    const auto found = byQuestion(answers);
    ASSERT_EQ(found.at("mount points"), "/proc ")
        << "the table should list only the chroot's /proc";
    EXPECT_EQ(found.at("volume /"), "/");
    EXPECT_EQ(found.at("volume /etc/hostname"), "/");
    EXPECT_EQ(found.at("volume /missing/below"), "/");
    EXPECT_EQ(found.at("volume /proc/self"), "/proc");
    EXPECT_EQ(found.at("volume name /"), "/") << "no /dev/disk/by-label in the chroot";
    // The sandbox's file system (ext4, xfs, btrfs, tmpfs...) tells case apart.
    EXPECT_EQ(found.at("case sensitive /"), "yes");
}

} // namespace
} // namespace nimbal::test
