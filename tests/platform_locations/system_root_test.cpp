/*
 * Checks which folders are accepted as the system root and how fixed locations are placed beneath
 * it. The root is state of the whole process, so the fixture puts the sandbox's root back after
 * each test.
 */
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/system_root.h>

#include <gtest/gtest.h>

namespace {

using nimbal::platform::setSystemRoot;
using nimbal::platform::systemRoot;
using nimbal::platform::underSystemRoot;

class SystemRootTest : public ::testing::Test {
protected:
    void TearDown() override { setSystemRoot(nimbal::test::sandbox().root); }
};

TEST_F(SystemRootTest, AcceptsOnlyExistingAbsoluteFolders) {
    const std::string folder = nimbal::test::freshFolder("root");
    nimbal::test::writeFile(folder + "/file", "x");
    // The trailing slash is accepted but not kept: systemRoot() gives the bare folder.
    ASSERT_TRUE(setSystemRoot(folder + "/"));
    EXPECT_EQ(systemRoot(), folder);
    for (const std::string& refused :
         {std::string(""), std::string("relative"), folder + "/missing", folder + "/file"}) {
        EXPECT_FALSE(setSystemRoot(refused)) << refused;
        // A refused value must leave the earlier root in force, not clear it.
        EXPECT_EQ(systemRoot(), folder) << "changed by " << refused;
    }
}

TEST_F(SystemRootTest, FixedLocationsResolveUnderTheRoot) {
    const std::string folder = nimbal::test::freshFolder("root");
    ASSERT_TRUE(setSystemRoot(folder));
    EXPECT_EQ(underSystemRoot("/Library/Application Support"),
              folder + "/Library/Application Support");
    // With "/" as the root nothing is prepended, so the result is "/Applications" and not
    // "//Applications".
    ASSERT_TRUE(setSystemRoot("/"));
    EXPECT_EQ(underSystemRoot("/Applications"), "/Applications");
}

} // namespace
