/*
 * Checks the display names given to folder paths: on an unlabelled root volume, for paths that
 * cannot be resolved, and on a second volume mounted for the test. The fixture points the label
 * lookup at an empty folder before each test and undoes that afterwards, so the labels of the
 * host's own disks cannot change the expected text.
 */
#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_display_name.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/machine/volume_label.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace nimbal::test {
namespace {

namespace seam = nimbal::platform::test_seam;

// No label anywhere: the label folder is an empty one of the test's own.
class DisplayNameTest : public ::testing::Test {
protected:
    void SetUp() override { seam::useDiskLabelFolder(freshFolder("no-labels")); }
    void TearDown() override { seam::stopUsingDiskLabelFolder(); }
};

std::string displayOf(const std::string& path) {
    // This text comes back when the call writes nothing, so a failed comparison shows that case
    // apart from a wrong name.
    std::string display = "(untouched)";
    EXPECT_TRUE(utilGetDisplayNameForFolderPath(path, display)) << path;
    return display;
}

TEST_F(DisplayNameTest, APathOnTheUnlabelledRootVolumeReadsAsItself) {
    EXPECT_EQ(displayOf("/"), "/");
    const std::string folder = freshFolder("display");
    std::string volume;
    ASSERT_TRUE(util_getVolumePath(folder, volume));
    // On a volume of its own the sandbox's display names would start with that volume's name
    // instead of `/`, and the expectations below would not hold.
    if (volume != "/") {
        GTEST_SKIP() << "the sandbox lies on " << volume << ", not on the root volume";
    }
    makeFolders(folder + "/Kavelin/Updates");
    // The link's target is relative, so it resolves against the folder that holds the link.
    ASSERT_EQ(::symlink("Kavelin/Updates", (folder + "/link").c_str()), 0);
    EXPECT_EQ(displayOf(folder + "/Kavelin/Updates"), folder + "/Kavelin/Updates");
    EXPECT_EQ(displayOf(folder + "/Kavelin/Updates/"), folder + "/Kavelin/Updates");
    EXPECT_EQ(displayOf(folder + "/Kavelin/../Kavelin"), folder + "/Kavelin");
    EXPECT_EQ(displayOf(folder + "/link"), folder + "/Kavelin/Updates");
}

TEST_F(DisplayNameTest, AMissingOrEmptyPathHasNone) {
    const std::string folder = freshFolder("display");
    for (const std::string& path :
         {folder + "/missing", folder + "/missing/deeper", std::string()}) {
        std::string display = "kept";
        EXPECT_FALSE(utilGetDisplayNameForFolderPath(path, display)) << path;
        EXPECT_EQ(display, "kept");
    }
}

TEST_F(DisplayNameTest, AnotherVolumeStartsWithItsName) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("display");
    const TestMount stick = TestMount::memory(folder + "/media/Stick");
    NIMBAL_REQUIRE_TEST_MOUNT(stick);
    makeFolders(folder + "/media/Stick/Photos/2024");

    // The name replaces everything up to the mount point: `<folder>/media/Stick/Photos/2024` reads
    // `Stick/Photos/2024`.
    EXPECT_EQ(displayOf(folder + "/media/Stick"), "Stick");
    EXPECT_EQ(displayOf(folder + "/media/Stick/Photos/2024"), "Stick/Photos/2024");
}

} // namespace
} // namespace nimbal::test
