#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nimbal::test {
namespace {

TEST(LinksCommandTest, CopiesLinksAndHandsOver) {
    const std::string x = freshFolder("command");
    makeFolders(x + "/B");
    writeFile(x + "/x.txt", "data");

    EXPECT_EQ(runCommand({NIMBAL_TOOL, "copy", x + "/x.txt", x + "/B"}), 0);
    EXPECT_EQ(readFile(x + "/B/x.txt"), "data");
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "copy", x + "/B", x}), 1);

    EXPECT_EQ(runCommand({NIMBAL_TOOL, "link", "/opt/Foo", x + "/Foo.app"}), 0);
    EXPECT_EQ(linkText(x + "/Foo"), "/opt/Foo");

    // Only root may hand items to root; others see every change fail, and
    // the walk still counts as done.
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "chown", x}), 0);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "chown", ""}), 1);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "chown"}), 2);
}

} // namespace
} // namespace nimbal::test
