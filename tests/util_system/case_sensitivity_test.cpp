#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr int kCaseFoldFlag = 0x40000000; // FS_CASEFOLD_FL

// Whether utilIsDriveCaseSensitive could answer for `path`, and what.
std::optional<bool> sensitivityOf(const std::string& path) {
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
        for (const bool before : {false, true}) {
            bool sensitive = before;
            EXPECT_FALSE(utilIsDriveCaseSensitive(path, sensitive)) << path;
            EXPECT_EQ(sensitive, before) << path;
        }
    }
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
    ASSERT_TRUE(exists(folder + "/stick/PHOTOS/beach.JPG")) << "vfat should fold case";

    for (const std::string& path : {folder + "/stick", folder + "/stick/Photos/Beach.jpg"}) {
        EXPECT_EQ(sensitivityOf(path), false) << path;
    }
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
    makeFolders(folder + "/disk/folded");
    makeFolders(folder + "/disk/plain");
    if (!setCaseFolding(folder + "/disk/folded")) {
        GTEST_SKIP() << "this kernel cannot fold case on ext4";
    }
    writeFile(folder + "/disk/folded/Name", "");
    writeFile(folder + "/disk/plain/Name", "");

    EXPECT_EQ(sensitivityOf(folder + "/disk/folded"), false);
    EXPECT_EQ(sensitivityOf(folder + "/disk/folded/Name"), false);
    EXPECT_EQ(sensitivityOf(folder + "/disk/plain"), true);
    EXPECT_EQ(sensitivityOf(folder + "/disk/plain/Name"), true);
}

} // namespace
} // namespace nimbal::test
