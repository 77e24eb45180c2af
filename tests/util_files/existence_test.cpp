/*
 * Checks the existence, type and permission questions of the utilities against one small tree that
 * SetUp builds afresh for each test: a folder, a file, a link to each, a dangling link and a link
 * to itself. The first two tests put fixed names through the calls and compare the answers. The
 * last one changes mode bits and asks again with the ids of an unprivileged user, since root would
 * pass the checks whatever the bits say.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_files/unprivileged_scope.h"

#include <NimbalBridge/util_files.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::UnprivilegedScope;
using nimbal::test::writeFile;

class ExistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolders(dir + "/folder");
        writeFile(dir + "/file", "x");
        ASSERT_EQ(::symlink("folder", (dir + "/link-to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("file", (dir + "/link-to-file").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (dir + "/dangling").c_str()), 0);
        // This link names itself, so following it never reaches an item and fails with ELOOP,
        // though the link itself is there to be found.
        ASSERT_EQ(::symlink("loop", (dir + "/loop").c_str()), 0);
    }

    // Initialised when the fixture is constructed, so SetUp can already build on it although it is
    // declared below.
    const std::string dir = freshFolder("existence");
};

TEST_F(ExistenceTest, LinksCountAsWhatTheyLeadToExceptForPathExists) {
    // "file/below" goes through a regular file, which fails with ENOTDIR rather than ENOENT and
    // must still count as absent. The trailing slash of "folder/" must not change the answer.
    const struct {
        const char* name;
        bool path;
        bool file;
        bool folder;
    } cases[] = {
        {"file", true, true, false},           {"folder", true, false, true},
        {"link-to-folder", true, false, true}, {"link-to-file", true, true, false},
        {"dangling", true, false, false},      {"loop", true, false, false},
        {"missing", false, false, false},      {"file/below", false, false, false},
        {"folder/", true, false, true},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(utilPathExists(path), c.path) << c.name;
        EXPECT_EQ(utilFileExitsAtPath(path), c.file) << c.name;
        EXPECT_EQ(utilFolderExitsAtPath(path), c.folder) << c.name;
    }
}

TEST_F(ExistenceTest, PermissionIsAskedOfFoldersOnly) {
    const PermissionType read = PERMISSION_READ;
    const PermissionType write = PERMISSION_WRITE;
    for (const char* name : {"file", "link-to-file", "dangling", "missing"}) {
        EXPECT_FALSE(utilFolderHasPermission(dir + "/" + name, read)) << name;
        EXPECT_FALSE(utilFolderHasPermission(dir + "/" + name, write)) << name;
    }
    EXPECT_TRUE(utilFolderHasPermission(dir + "/folder", read));
    EXPECT_TRUE(utilFolderHasPermission(dir + "/folder", write));
    EXPECT_TRUE(utilFolderHasPermission(dir + "/link-to-folder", read));
}

// Read is asked for 1 only; every other value asks for write access. The
// effective user's access decides.
TEST_F(ExistenceTest, PermissionFollowsTheModeBitsForTheEffectiveUser) {
    const std::string readOnly = dir + "/folder";
    const std::string closed = dir + "/closed";
    makeFolders(closed);
    // Both folders have to exist by now, because the hand-over walks what is already there.
    // Afterwards the owner bits of the modes set below apply to the user of the scope.
    UnprivilegedScope::handOver(dir);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    // 0300 gives the owner write and search but no read, the reverse of the 0555 folder, so a
    // mix-up of the two questions shows up.
    ASSERT_EQ(::chmod(closed.c_str(), 0300), 0);
    bool readable = false;
    bool writable = false;
    bool otherValueWrites = false;
    bool closedReadable = true;
    bool closedWritable = false;
    {
        // Answers are stored while the scope lives and asserted after it ends, so the modes are
        // reset and failures reported under the original ids.
        const UnprivilegedScope unprivileged;
        readable = utilFolderHasPermission(readOnly, PermissionType(1));
        writable = utilFolderHasPermission(readOnly, PermissionType(2));
        // On a 0555 folder a read check would succeed, so false for both 0 and 7 shows that they
        // were taken as write.
        otherValueWrites = utilFolderHasPermission(readOnly, PermissionType(0)) ||
                           utilFolderHasPermission(readOnly, PermissionType(7));
        closedReadable = utilFolderHasPermission(closed, PermissionType(1));
        closedWritable = utilFolderHasPermission(closed, PermissionType(2));
    }
    ::chmod(readOnly.c_str(), 0755);
    ::chmod(closed.c_str(), 0755);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(writable);
    EXPECT_FALSE(otherValueWrites);
    EXPECT_FALSE(closedReadable);
    EXPECT_TRUE(closedWritable);
}

} // namespace
