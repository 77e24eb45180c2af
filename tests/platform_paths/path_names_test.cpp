/*
 * Pins down the edge cases of the path helpers: first the purely textual ones, through a table of
 * inputs and expected results, then the ones that look at the file system, through real files and
 * symbolic links in a fresh folder.
 */
#include "support/files.h"
#include "support/test_environment.h"

#include "platform/paths/path_existence.h"
#include "platform/paths/path_names.h"
#include "platform/paths/path_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace nimbal::platform;

// The helpers that look alike differ only at the edges: the empty path, the
// root and runs of slashes. One row a path, one column a helper.
struct PathRow {
    const char* path;
    const char* trimmed;
    // Empty for the root, so that appending "/x" gives "/x" and not "//x".
    const char* prefix;
    const char* last;
    // Differs from `last` only for the empty path, where it is "." instead of "".
    const char* baseName;
};

TEST(PathNames, LookAlikeHelpersDifferAtTheEdges) {
    const PathRow rows[] = {
        {"", "", "", "", "."},
        {"/", "/", "", "/", "/"},
        {"//", "/", "", "/", "/"},
        {"/a//", "/a", "/a", "a", "a"},
        {"a/b.app/", "a/b.app", "a/b.app", "b.app", "b.app"},
        {"name", "name", "name", "name", "name"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(withoutTrailingSlashes(row.path), row.trimmed) << '"' << row.path << '"';
        EXPECT_EQ(asPathPrefix(row.path), row.prefix) << '"' << row.path << '"';
        EXPECT_EQ(lastPathComponent(row.path), row.last) << '"' << row.path << '"';
        EXPECT_EQ(posixBaseName(row.path), row.baseName) << '"' << row.path << '"';
    }
}

TEST(PathExistence, OnlyTheStatBasedChecksFollowAFinalLink) {
    const std::string folder = nimbal::test::freshFolder("existence");
    nimbal::test::makeFolders(folder + "/sub");
    nimbal::test::writeFile(folder + "/file", "x");
    // A relative link text is resolved from the link's own folder, so this one points at
    // folder/missing, which is never created, and the next one at the folder/sub made above.
    ASSERT_EQ(::symlink("missing", (folder + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (folder + "/to-sub").c_str()), 0);

    // The dangling link separates the checks: somethingAt() sees the link itself, while the two
    // that follow it find no target.
    EXPECT_TRUE(somethingAt(folder + "/dangling"));
    EXPECT_FALSE(somethingExistsAt(folder + "/dangling"));
    EXPECT_EQ(kindFollowingLinks(folder + "/dangling"), PathKind::Missing);
    EXPECT_EQ(kindFollowingLinks(folder + "/to-sub"), PathKind::Folder);
    EXPECT_EQ(kindFollowingLinks(folder + "/file"), PathKind::File);
    EXPECT_FALSE(somethingAt(folder + "/missing"));
}

} // namespace
