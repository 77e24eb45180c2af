/*
 * Checks the answer about telling upper and lower case apart on two levels: the bare rule in
 * tellsCaseApart, fed with rows of type, options and folder attribute, and
 * utilIsDriveCaseSensitive on real paths. Those paths lie in ordinary folders, on a memory mount
 * and on vfat and ext4 images made for the test. Where an image cannot be made or the kernel
 * cannot fold case, the test is skipped, as that says nothing about the library.
 */
#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include "platform/machine/case_sensitivity.h"
#include "platform/machine/mount_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr int kCaseFoldFlag = 0x40000000; // FS_CASEFOLD_FL

// Whether utilIsDriveCaseSensitive could answer for `path`, and what.
std::optional<bool> sensitivityOf(const std::string& path) {
    // The start value never reaches the caller: a failed call gives nullopt, which equals neither
    // true nor false, so an expectation of false cannot be met by a failure.
    bool sensitive = false;
    if (!utilIsDriveCaseSensitive(path, sensitive)) {
        return std::nullopt;
    }
    return sensitive;
}

// What chattr +F does; only an empty folder takes the attribute.
bool setCaseFolding(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
        // FS_IOC_SETFLAGS replaces the whole set, so the flag is added to those just read; sent
        // alone, it would ask to clear the others.
        flags |= kCaseFoldFlag;
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return set;
}

TEST(CaseSensitivity, AnOrdinaryLinuxFolderTellsCaseApart) {
    const std::string folder = freshFolder("case");
    writeFile(folder + "/File", "");
    ASSERT_EQ(::symlink("File", (folder + "/link").c_str()), 0);
    for (const std::string& path : {folder, folder + "/File", folder + "/link", std::string("/")}) {
        EXPECT_EQ(sensitivityOf(path), true) << path;
    }
}

TEST(CaseSensitivity, AMissingItemHasNoAnswerAndLeavesTheOutput) {
    const std::string folder = freshFolder("case");
    ASSERT_EQ(::symlink("nowhere", (folder + "/dangling").c_str()), 0);
    for (const std::string& path : {folder + "/missing", folder + "/dangling", std::string("")}) {
        // Both start values are tried, because a fixed value written on failure would go unnoticed
        // with the start value that equals it.
        for (const bool before : {false, true}) {
            bool sensitive = before;
            EXPECT_FALSE(utilIsDriveCaseSensitive(path, sensitive)) << path;
            EXPECT_EQ(sensitive, before) << path;
        }
    }
}

TEST(CaseSensitivity, TheFileSystemTypeItsOptionsAndTheFoldersAttributeDecide) {
    // Type, super options, case-folding attribute of the folder, answer.
    const std::tuple<const char*, const char*, bool, bool> cases[] = {
        {"vfat", "rw,fmask=0022,dmask=0022,codepage=437", false, false},
        {"msdos", "rw", false, false},
        {"exfat", "rw,iocharset=utf8", false, false},
        {"ntfs", "ro,uid=0,gid=0", false, false},
        {"ntfs3", "rw,uid=0,gid=0,iocharset=utf8", false, true},
        {"ntfs3", "rw,uid=0,gid=0,nocase", false, false},
        {"ntfs3", "nocase,rw", false, false},
        {"ntfs3", "rw,nocasefold,iocharset=nocase1", false, true},
        {"ntfs3", "", false, true},
        {"ext4", "rw,relatime", false, true},
        {"ext4", "rw,relatime", true, false},
        {"tmpfs", "rw,size=4096k", false, true},
        {"tmpfs", "rw,size=4096k,casefold=utf8-12.1.0", true, false},
        {"fuseblk", "rw,user_id=0,group_id=0,allow_other", false, true},
        {"fuse.sshfs", "rw,nocase", false, true},
        {"btrfs", "rw,nocase", false, true},
    };
    for (const auto& [type, options, folderFolds, sensitive] : cases) {
        EXPECT_EQ(nimbal::platform::tellsCaseApart(type, options, folderFolds), sensitive)
            << type << " " << options << (folderFolds ? " +F" : "");
    }
}

TEST(CaseSensitivity, TheMountTableEntryGivesTypeAndSuperOptions) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("case");
    // The space in the name matters: the kernel's mount table writes it as \040, so the comparison
    // of mountPoint below holds only when that is decoded.
    const TestMount memory = TestMount::memory(folder + "/in memory");
    NIMBAL_REQUIRE_TEST_MOUNT(memory);
    writeFile(folder + "/in memory/File", "");
    const auto volume = nimbal::platform::volumeOfPath(folder + "/in memory/File");
    ASSERT_TRUE(volume.ok()) << volume.error();
    EXPECT_EQ(volume->mountPoint, folder + "/in memory");
    EXPECT_EQ(volume->type, "tmpfs");
    EXPECT_EQ(volume->superOptions.rfind("rw,", 0), 0U) << volume->superOptions;
    // The size belongs to the file system and not to the single mount point, so finding it shows
    // that the super options were read and not the per-mount ones.
    EXPECT_NE(volume->superOptions.find("size=4096k"), std::string::npos) << volume->superOptions;
    EXPECT_EQ(sensitivityOf(folder + "/in memory/File"), true);
}

TEST(CaseSensitivity, AFatVolumeFoldsCase) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("fat");
    std::string why;
    if (!makeImage(folder + "/fat.img", 8, {"mkfs.vfat", "-n", "NIMBALFAT"}, why)) {
        GTEST_SKIP() << why;
    }
    const TestMount fat = TestMount::image(folder + "/fat.img", "vfat", folder + "/stick");
    NIMBAL_REQUIRE_TEST_MOUNT(fat);
    makeFolders(folder + "/stick/Photos");
    writeFile(folder + "/stick/Photos/Beach.jpg", "");
    // A lookup in the other case confirms that the kernel folds names here, so a failure below
    // points at the library's answer and not at the mount.
    ASSERT_TRUE(exists(folder + "/stick/PHOTOS/beach.JPG")) << "vfat should fold case";

    for (const std::string& path : {folder + "/stick", folder + "/stick/Photos/Beach.jpg"}) {
        EXPECT_EQ(sensitivityOf(path), false) << path;
    }
    // The parent lies outside the mounted volume, so its answer differs from that of the mount
    // point just below it.
    EXPECT_EQ(sensitivityOf(folder), true);
}

TEST(CaseSensitivity, ACaseFoldingFolderFoldsCaseForWhatItHolds) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("casefold");
    std::string why;
    if (!makeImage(folder + "/ext4.img", 16, {"mkfs.ext4", "-q", "-O", "casefold"}, why)) {
        GTEST_SKIP() << why;
    }
    const TestMount disk = TestMount::image(folder + "/ext4.img", "ext4", folder + "/disk");
    NIMBAL_REQUIRE_TEST_MOUNT(disk);
    // Both folders share one volume, so type and options are the same and the attribute alone can
    // make the answers differ.
    makeFolders(folder + "/disk/folded");
    makeFolders(folder + "/disk/plain");
    if (!setCaseFolding(folder + "/disk/folded")) {
        GTEST_SKIP() << "this kernel cannot fold case on ext4";
    }
    writeFile(folder + "/disk/folded/Name", "");
    writeFile(folder + "/disk/plain/Name", "");

    EXPECT_EQ(sensitivityOf(folder + "/disk/folded"), false);
    // Name is a regular file, so its answer has to come from the folder that holds it.
    EXPECT_EQ(sensitivityOf(folder + "/disk/folded/Name"), false);
    EXPECT_EQ(sensitivityOf(folder + "/disk/plain"), true);
    EXPECT_EQ(sensitivityOf(folder + "/disk/plain/Name"), true);
}

} // namespace
} // namespace nimbal::test
