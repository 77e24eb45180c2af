/*
 * Checks that util_getVolumePath answers with the mount point that holds a path, climbing to an
 * existing ancestor when the path is missing. Other lookup failures must return false, leave the
 * output alone and log an error. The mount tests build tmpfs and bind mounts in a private
 * namespace and skip where the system refuses them.
 */
#include "util_files/tamis_log.h"
#include "util_system/private_mounts.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace nimbal::test {
namespace {

const char* const kRefused = "Error in getting ... util_getVolumePath";

std::string volumeOf(const std::string& path) {
    std::string volume = "(untouched)";
    EXPECT_TRUE(util_getVolumePath(path, volume)) << path;
    return volume;
}

TEST(VolumePath, TheRootIsItsOwnVolume) {
    EXPECT_EQ(volumeOf("/"), "/");
    EXPECT_EQ(volumeOf("//"), "/");
    EXPECT_EQ(volumeOf("/proc/self"), "/proc");
}

TEST(VolumePath, AMissingPathAnswersForItsNearestExistingAncestor) {
    const std::string folder = freshFolder("volume");
    const std::string volume = volumeOf(folder);
    ASSERT_FALSE(volume.empty());
    // In the last tail "a" does not exist, so the ".." parts behind it cannot be resolved and the
    // path counts as missing.
    for (const char* tail : {"/a", "/a/b/c", "/a/b/c/", "/a/../../b"}) {
        EXPECT_EQ(volumeOf(folder + tail), volume) << tail;
    }
    // A name too long to look up climbs as a missing one does.
    const std::string longName = folder + "/" + std::string(300, 'n');
    // 300 characters exceed the usual 255-byte limit for one name, so the lookup fails with
    // ENAMETOOLONG instead of ENOENT.
    for (const std::string& path : {longName, longName + "/d"}) {
        EXPECT_EQ(volumeOf(path), volume) << path;
    }
    EXPECT_EQ(volumeOf("/no-such-top-folder/x"), "/");
}

TEST(VolumePath, RefusesRelativeAndEmptyPathsAndOtherFailures) {
    const std::string folder = freshFolder("volume");
    writeFile(folder + "/file", "");
    // The last path goes through a regular file, which fails with ENOTDIR: that is an error, not a
    // missing name to climb from.
    for (const std::string& path : {std::string("relative/path"), std::string("."), std::string(""),
                                    folder + "/file/below"}) {
        const TamisLog log;
        std::string volume = "kept";
        EXPECT_FALSE(util_getVolumePath(path, volume)) << path;
        EXPECT_EQ(volume, "kept");
        EXPECT_TRUE(log.has("ERROR", kRefused)) << path;
    }
}

TEST(VolumePath, AnUnreadableFolderOnTheWayIsAFailureNotAClimb) {
    NIMBAL_REQUIRE_ROOT();
    const std::string folder = freshFolder("volume");
    makeFolders(folder + "/closed/inner");
    // Mode 0700 lets only the owner, root here, pass through "closed"; another user gets EACCES
    // for "inner".
    ASSERT_EQ(::chmod((folder + "/closed").c_str(), 0700), 0);
    const TamisLog log;
    // Only the effective id changes, so the process can take root back afterwards.
    ASSERT_EQ(::seteuid(65534), 0);
    std::string volume = "kept";
    const bool found = util_getVolumePath(folder + "/closed/inner", volume);
    // Root is restored before the result is checked, so a failed expectation cannot leave later
    // tests unprivileged.
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(volume, "kept");
    EXPECT_TRUE(log.has("ERROR", kRefused));
}

TEST(VolumePath, FindsTheMountPointOfEachMountedFileSystem) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("mounts");
    // Mount points with blanks are escaped in the mount table.
    const TestMount memory = TestMount::memory(folder + "/memory disk");
    NIMBAL_REQUIRE_TEST_MOUNT(memory);
    // Made once the tmpfs is in place, so that "inside" belongs to it.
    makeFolders(folder + "/memory disk/inside");
    makeFolders(folder + "/source/tree");
    const TestMount bound = TestMount::bind(folder + "/source", folder + "/bound");
    NIMBAL_REQUIRE_TEST_MOUNT(bound);
    ASSERT_EQ(::symlink((folder + "/memory disk/inside").c_str(), (folder + "/link").c_str()), 0);
    const std::string outer = volumeOf(folder);

    EXPECT_EQ(volumeOf(folder + "/memory disk"), folder + "/memory disk");
    EXPECT_EQ(volumeOf(folder + "/memory disk/inside/not/yet"), folder + "/memory disk");
    // A bind mount has the same device number as its source, so this and the next check pass only
    // if the two are told apart by mount point.
    EXPECT_EQ(volumeOf(folder + "/bound/tree"), folder + "/bound");
    EXPECT_EQ(volumeOf(folder + "/source/tree"), outer);
    // The link itself lies on the outer volume; the answer follows it to its target.
    EXPECT_EQ(volumeOf(folder + "/link"), folder + "/memory disk");
}

TEST(VolumePath, AFileSystemMountedOverAnotherHidesTheOneBelow) {
    NIMBAL_REQUIRE_PRIVATE_MOUNTS();
    const std::string folder = freshFolder("mounts");
    const TestMount below = TestMount::memory(folder + "/a/b");
    NIMBAL_REQUIRE_TEST_MOUNT(below);
    // Mounted over a/, which hides the tmpfs at a/b; a/b is now a plain
    // folder of the upper file system.
    const TestMount above = TestMount::memory(folder + "/a");
    // `above` is destroyed before `below`, which uncovers a/b again by the time its own unmount
    // runs.
    NIMBAL_REQUIRE_TEST_MOUNT(above);
    makeFolders(folder + "/a/b");

    // The hidden tmpfs is still mounted at a/b, so picking the longest matching mount point would
    // give the wrong answer.
    EXPECT_EQ(volumeOf(folder + "/a/b"), folder + "/a");
}

} // namespace
} // namespace nimbal::test
