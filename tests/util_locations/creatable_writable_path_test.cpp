/*
 * Checks utilIsCreatableWritablePath, which tells whether a path can be used or made and gives
 * back the nearest part of it that exists. The tests go through missing tails, a leading tilde,
 * files, links, relative paths and a folder closed to writing. Where the answer must be false, the
 * output starts at a known value to show that it is left alone. The closed folder is tried through
 * answerOfChild, because folder modes do not stop root.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_locations/child_as_other_user.h"

#include <NimbalBridge/util_locations.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::answerOfChild;
using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::sandbox;
using nimbal::test::writeFile;

TEST(CreatableWritablePath, ClimbsToTheNearestExistingAncestor) {
    const std::string folder = freshFolder("writable");
    std::string existing = "before";
    // None of a, b and c exists yet, so the climb has to pass all three before it reaches folder.
    ASSERT_TRUE(utilIsCreatableWritablePath((folder + "/a/b/c").c_str(), existing));
    EXPECT_EQ(existing, folder);

    makeFolders(folder + "/a");
    // With a in place the climb ends one level lower than before, and the trailing slash makes no
    // difference.
    ASSERT_TRUE(utilIsCreatableWritablePath((folder + "/a/b/c/").c_str(), existing));
    EXPECT_EQ(existing, folder + "/a");
}

TEST(CreatableWritablePath, ExpandsALeadingTildeToTheHomeFolder) {
    // The sandbox's home holds no a/b/c.
    std::string existing;
    ASSERT_TRUE(utilIsCreatableWritablePath("~/a/b/c", existing));
    EXPECT_EQ(existing, sandbox().home);
    ASSERT_TRUE(utilIsCreatableWritablePath("~", existing));
    EXPECT_EQ(existing, sandbox().home);
}

TEST(CreatableWritablePath, AFileMustBeExecutableToo) {
    const std::string folder = freshFolder("files");
    const std::string plain = folder + "/plain";
    const std::string program = folder + "/program";
    writeFile(plain, "data");
    writeFile(program, "#!/bin/sh\n");
    // The missing execute bits in 0644 matter for root too, which needs at least one of them
    // before a file counts as executable.
    ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    std::string existing = "before";
    EXPECT_FALSE(utilIsCreatableWritablePath(plain.c_str(), existing));
    // Below a file nothing can be made; the climb ends at the file.
    EXPECT_FALSE(utilIsCreatableWritablePath((plain + "/below").c_str(), existing));
    EXPECT_EQ(existing, "before");
    ASSERT_TRUE(utilIsCreatableWritablePath(program.c_str(), existing));
    EXPECT_EQ(existing, program);
}

TEST(CreatableWritablePath, AFinalLinkIsFollowed) {
    const std::string folder = freshFolder("links");
    makeFolders(folder + "/target");
    ASSERT_EQ(::symlink((folder + "/target").c_str(), (folder + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((folder + "/missing").c_str(), (folder + "/dangling").c_str()), 0);
    std::string existing;
    ASSERT_TRUE(utilIsCreatableWritablePath((folder + "/link").c_str(), existing));
    // The answer keeps the link's own name and not that of the folder it leads to.
    EXPECT_EQ(existing, folder + "/link");
    // A dangling link is nothing that exists: its folder is the answer.
    ASSERT_TRUE(utilIsCreatableWritablePath((folder + "/dangling").c_str(), existing));
    EXPECT_EQ(existing, folder);
}

TEST(CreatableWritablePath, NoPathAndRelativePathsThatRunOutGiveFalse) {
    std::string existing = "before";
    EXPECT_FALSE(utilIsCreatableWritablePath(nullptr, existing));
    EXPECT_FALSE(utilIsCreatableWritablePath("", existing));
    // Taking away c, b and then the first part leaves nothing to look up, so there is no ancestor
    // to report.
    EXPECT_FALSE(utilIsCreatableWritablePath("no-such-first-part/b/c", existing));
    EXPECT_EQ(existing, "before");
}

TEST(CreatableWritablePath, ARelativePathIsLookedUpFromTheWorkingFolder) {
    const std::string folder = freshFolder("cwd");
    makeFolders(folder + "/here");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    std::string existing;
    // The result is kept and checked only after the old working folder is back. That folder
    // belongs to the whole process, and an ASSERT that returned earlier would leave later tests in
    // the wrong place.
    const bool found = utilIsCreatableWritablePath("here/new/file", existing);
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(existing, "here");
}

TEST(CreatableWritablePath, AFolderThatMayNotBeWrittenGivesFalse) {
    const std::string folder = freshFolder("read-only");
    // Mode 0555 allows listing and entering but no writing, so no new entry can be made in the
    // folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const auto answer = answerOfChild([&folder] {
        std::string existing = "unchanged";
        const bool found = utilIsCreatableWritablePath((folder + "/new").c_str(), existing);
        // Both results travel in one string, so the expected text also shows that the output was
        // not touched in the child.
        return std::string(found ? "true " : "false ") + existing;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "false unchanged");
}

} // namespace
