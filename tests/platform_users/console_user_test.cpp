/*
 * Checks whose home folder a lookup answers with, depending on the process's user, the pretended
 * console user and HOME. utilGetUserFolderPath() takes the console user into account, while
 * util_getUserFolderPath() answers for the current user alone. Tests set the pretended user, and
 * some HOME, before the lookup, and the fixture resets both afterwards because they belong to the
 * whole process. Cases that need another identity run as root or in a forked child.
 */
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_user_folder.h>

#include "platform/locations/home_folder.h"
#include "platform/users/user_ids.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace nimbal::platform;

class ConsoleUserTest : public ::testing::Test {
protected:
    void TearDown() override {
        test_seam::pretendConsoleUser(effectiveUserId());
        ::setenv("HOME", nimbal::test::sandbox().home.c_str(), 1);
    }
};

TEST_F(ConsoleUserTest, ProcessRunningAsTheConsoleUserGetsItsOwnHome) {
    test_seam::pretendConsoleUser(effectiveUserId());
    // Starts non-empty to show that the lookup replaces the string instead of appending to it.
    std::string path = "left over";
    EXPECT_TRUE(utilGetUserFolderPath(path));
    EXPECT_EQ(path, nimbal::test::sandbox().home);
}

TEST_F(ConsoleUserTest, WithoutConsoleUserTheEffectiveUsersHomeCounts) {
    test_seam::pretendConsoleUser(std::nullopt);
    std::string path;
    EXPECT_TRUE(utilGetUserFolderPath(path));
    EXPECT_EQ(path, nimbal::test::sandbox().home);
}

TEST_F(ConsoleUserTest, TrailingSlashesOfHomeAreRemoved) {
    const std::string home = nimbal::test::sandbox().home;
    ::setenv("HOME", (home + "//").c_str(), 1);
    std::string path;
    EXPECT_TRUE(util_getUserFolderPath(path));
    EXPECT_EQ(path, home);
    // With the slashes kept, this would come out as home + "///Library".
    EXPECT_EQ(path + "/Library", home + "/Library");
}

TEST_F(ConsoleUserTest, RelativeHomeFallsBackToPasswordDatabase) {
    ::setenv("HOME", "relative/home", 1);
    std::string path;
    EXPECT_TRUE(util_getUserFolderPath(path));
    EXPECT_EQ(path.front(), '/');
    // A relative HOME would depend on the working directory, so the account's entry decides
    // instead.
    EXPECT_EQ(path, passwordDatabaseHome(effectiveUserId()));
}

TEST_F(ConsoleUserTest, RootLooksUpTheConsoleUsersHomeAndSwitchesBack) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    test_seam::pretendConsoleUser(*nobody);
    std::string path;
    EXPECT_TRUE(utilGetUserFolderPath(path));
    // HOME still names the sandbox here, so only a lookup made for nobody's account can give this
    // result.
    EXPECT_EQ(path, passwordDatabaseHome(*nobody));
    // The effective uid must be root's again, or the rest of the process would go on with nobody's
    // rights.
    EXPECT_EQ(::geteuid(), 0U);
}

TEST_F(ConsoleUserTest, RefusedSwitchLooksUpTheCurrentUser) {
    // A process that is not root cannot take over another user's identity;
    // the lookup then answers for itself and the uid is unchanged.
    if (nimbal::test::runningAsRoot()) {
        GTEST_SKIP() << "needs a process that is not root";
    }
    // Root as console user is an identity that this process cannot take on, which forces the
    // refusal.
    test_seam::pretendConsoleUser(0);
    const uid_t before = ::geteuid();
    std::string path;
    EXPECT_TRUE(utilGetUserFolderPath(path));
    EXPECT_EQ(path, nimbal::test::sandbox().home);
    EXPECT_EQ(::geteuid(), before);
}

TEST_F(ConsoleUserTest, CurrentUserLookupIgnoresTheConsoleUser) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    // The same setup as in the root test above, but the other function must still answer with the
    // sandbox's home.
    test_seam::pretendConsoleUser(*nobody);
    std::string path;
    EXPECT_TRUE(util_getUserFolderPath(path));
    EXPECT_EQ(path, nimbal::test::sandbox().home);
}

TEST_F(ConsoleUserTest, UserProcessWithAnotherConsoleUserGetsItsOwnHome) {
    // The row of a process that is not root while someone else sits at the
    // console, run as nobody so that it runs on root machines too.
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    // Dropping root with setuid() cannot be undone, so it happens in a child and the test process
    // stays root for later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid() the process would no longer have the right to
        // change it. Exit status 10 marks a failed switch, as opposed to 1 for a wrong answer.
        if (::setgid(65534) != 0 || ::setuid(*nobody) != 0) {
            ::_exit(10);
        }
        // Uid 0 is someone other than nobody, whom the child now runs as. HOME is inherited
        // through fork(), which is why the sandbox's home is expected and not nobody's account
        // entry.
        test_seam::pretendConsoleUser(0);
        std::string path;
        const bool found = utilGetUserFolderPath(path);
        ::_exit(found && path == nimbal::test::sandbox().home && ::geteuid() == *nobody ? 0 : 1);
    }
    // The child reports only through its exit status, since a failed expectation inside it would
    // not reach this process.
    EXPECT_EQ(nimbal::test::waitForChild(child), 0);
}

} // namespace
