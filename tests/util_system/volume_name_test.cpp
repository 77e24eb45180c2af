/*
 * Checks the name given to the volume that holds a path: its disk label when there is one,
 * otherwise the last part of its mount point, or `/` for the root. The fixture replaces the
 * system's label folder with its own, which stays empty until a test calls label() to add a device
 * node and a link to it. The last two tests cover the unescaping of mount table fields and of udev
 * link names.
 */
#include "util_files/tamis_log.h"
#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_display_name.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/machine/mount_table.h"
#include "platform/machine/volume_label.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

namespace seam = nimbal::platform::test_seam;

// Label lookups read a folder of the test's own, as udev would have filled
// /dev/disk/by-label: a link per label, named with \xNN escapes, leading to
// the block device.
class VolumeNameTest : public ::testing::Test {
protected:
    void SetUp() override { seam::useDiskLabelFolder(labels); }
    void TearDown() override { seam::stopUsingDiskLabelFolder(); }

    // Makes the block device of the file system holding `path` known under
    // `escapedLabel` (root only: it makes a device node).
    void label(const std::string& path, const std::string& escapedLabel) {
        // The node gets the device number that stat reports for the file system, which ties the
        // label to that volume. A failed ASSERT in here leaves only this helper, and the calling
        // test runs on.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        // The node lies beside the label folder rather than in it, so the folder holds nothing but
        // label links. The counter keeps node names apart when a test labels several volumes.
        const std::string node = labels + "/../device-" + std::to_string(++nodes);
        ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, status.st_dev), 0) << node;
        ASSERT_EQ(::symlink(node.c_str(), (labels + "/" + escapedLabel).c_str()), 0);
    }

    // Set while the fixture is constructed, so the folder exists before SetUp() hands it over.
    const std::string labels = freshFolder("by-label");
    int nodes = 0;
};

std::string nameOf(const std::string& path) {
    std::string name = "(untouched)";
    EXPECT_TRUE(utilGetVolumeNameOfPath(path, name)) << path;
    return name;
}

TEST_F(VolumeNameTest, AnUnlabelledVolumeIsNamedAfterItsMountPoint) {
    EXPECT_EQ(nameOf("/"), "/");
    EXPECT_EQ(nameOf("/proc/self/status"), "proc");
    std::string volume;
    ASSERT_TRUE(util_getVolumePath(sandbox().folder, volume));
    // The path need not exist. For a mount point such as `/mnt/data` the expected name is `data`;
    // the root is treated apart because cutting after its last slash would leave an empty text.
    EXPECT_EQ(nameOf(sandbox().folder + "/not/there"),
              volume == "/" ? "/" : volume.substr(volume.rfind('/') + 1));
}

TEST_F(VolumeNameTest, EmptyAndRelativePathsSayWhy) {
    {
        // The inner scope ends this log before the next one starts, so the count covers the empty
        // path alone.
        const TamisLog log;
        std::string name = "kept";
        EXPECT_FALSE(utilGetVolumeNameOfPath("", name));
        EXPECT_EQ(name, "kept");
        EXPECT_TRUE(log.has("WARN", "utilGetVolumeNameOfPath empty path"));
        EXPECT_EQ(log.newLines().size(), 1U);
    }
    const TamisLog log;
    std::string name = "kept";
    EXPECT_FALSE(utilGetVolumeNameOfPath("relative", name));
    EXPECT_EQ(name, "kept");
    // A relative path is reported twice, by the volume lookup and then by the name lookup that
    // called it.
    EXPECT_TRUE(log.has("ERROR", "Error in getting ... util_getVolumePath"));
    EXPECT_TRUE(log.has("WARN", "utilGetVolumeNameOfPath failed to get volume path."));
}

TEST_F(VolumeNameTest, ALabelledVolumeIsNamedByItsLabel) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("labelled");
    std::string why;
    if (!makeImage(folder + "/disk.img", 8, {"mkfs.ext4", "-q", "-L", "NIMBAL DISK"}, why)) {
        GTEST_SKIP() << why;
    }
    const TestMount disk = TestMount::image(folder + "/disk.img", "ext4", folder + "/media/disk");
    NIMBAL_REQUIRE_TEST_MOUNT(disk);
    makeFolders(folder + "/media/disk/photos/2024");
    // The label contains a space, so its link name must carry it as the four characters \x20,
    // which the lookup has to decode.
    label(folder + "/media/disk", "NIMBAL\\x20DISK");

    EXPECT_EQ(nameOf(folder + "/media/disk/photos/new"), "NIMBAL DISK");
    // Only the image's device was given a label, so the folder around the mount point must keep
    // the name of the sandbox's volume.
    EXPECT_EQ(nameOf(folder), nameOf(sandbox().folder)) << "the outer volume has no label";
    std::string display;
    ASSERT_TRUE(utilGetDisplayNameForFolderPath(folder + "/media/disk/photos/2024", display));
    EXPECT_EQ(display, "NIMBAL DISK/photos/2024");
}

TEST(MountTableFields, OctalEscapesAreTurnedBackIntoBytes) {
    using nimbal::platform::unescapeMountField;
    // An escape is a backslash and three octal digits: \040 is 32, a space. With fewer digits, or
    // with an 8 among them, the text stays as it is.
    EXPECT_EQ(unescapeMountField("/media/memory\\040disk"), "/media/memory disk");
    EXPECT_EQ(unescapeMountField("/a\\011b\\012c\\134d"), "/a\tb\nc\\d");
    EXPECT_EQ(unescapeMountField("/cut\\04"), "/cut\\04");
    EXPECT_EQ(unescapeMountField("/not\\08x"), "/not\\08x");
}

TEST(UdevNames, EscapesAreTurnedBackIntoBytes) {
    using nimbal::platform::unescapeUdevName;
    EXPECT_EQ(unescapeUdevName("NIMBAL\\x20DISK"), "NIMBAL DISK");
    // Hex digits are accepted in either case, and 2f yields a slash, which a link name could not
    // hold directly. Incomplete or non-hex escapes stay unchanged.
    EXPECT_EQ(unescapeUdevName("a\\x2fb\\x5C"), "a/b\\");
    EXPECT_EQ(unescapeUdevName("plain"), "plain");
    EXPECT_EQ(unescapeUdevName("cut\\x2"), "cut\\x2");
    EXPECT_EQ(unescapeUdevName("bad\\xZZ"), "bad\\xZZ");
}

} // namespace
} // namespace nimbal::test
