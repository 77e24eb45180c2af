#include "platform/path_names.h"
#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace {

using namespace nimbal::platform;

// The helpers that look alike differ only at the edges: the empty path, the
// root and runs of slashes. One row a path, one column a helper.
struct PathRow {
    const char* path;
    const char* trimmed;
    const char* prefix;
    const char* last;
    const char* baseName;
};

TEST(PathNames, LookAlikeHelpersDifferAtTheEdges) {
    // For the root, the trimmed form keeps one slash while the prefix is empty, so appending "/x"
    // to the prefix gives "/x" and not "//x".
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

} // namespace
