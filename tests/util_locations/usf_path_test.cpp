/*
 * Checks which folder utilGetUSFPath picks: Applications in the home, else Library/Application
 * Support there, else a new name under /tmp. The function only names the folder, and two of the
 * tests confirm that nothing was made. HOME is shared by the whole process, so TearDown puts the
 * sandbox's home back even after a failed assertion.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_locations/child_as_other_user.h"

#include <NimbalBridge/util_locations.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>

namespace {

using nimbal::test::answerOfChild;
using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::sandbox;
using nimbal::test::writeFile;

constexpr const char* kTail = "/Orvane/ZUDA/Tamis/";

// Points HOME at another folder for the length of a test.
class UsfPath : public ::testing::Test {
protected:
    void useHome(const std::string& home) { ::setenv("HOME", home.c_str(), 1); }
    void TearDown() override { ::setenv("HOME", sandbox().home.c_str(), 1); }
};

TEST_F(UsfPath, IsInTheApplicationsFolderOfAWritableHomeEvenWhenThatIsMissing) {
    const std::string home = freshFolder("home");
    useHome(home);
    std::string usf;
    ASSERT_TRUE(utilGetUSFPath(usf));
    EXPECT_EQ(usf, home + "/Applications" + kTail);
    EXPECT_FALSE(exists(home + "/Applications"));
}

TEST_F(UsfPath, FallsBackToApplicationSupportWhenApplicationsIsUnusable) {
    // A plain file in the way stops root as well as any user.
    const std::string home = freshFolder("home");
    writeFile(home + "/Applications", "");
    // Mode 0644 has no execute bit, and root too needs at least one before a file counts as
    // executable.
    ASSERT_EQ(::chmod((home + "/Applications").c_str(), 0644), 0);
    useHome(home);
    std::string usf;
    ASSERT_TRUE(utilGetUSFPath(usf));
    EXPECT_EQ(usf, home + "/Library/Application Support" + kTail);
}

TEST_F(UsfPath, AReadOnlyHomeGivesAFreshFolderUnderTmpEachTime) {
    const std::string home = freshFolder("read-only-home");
    makeFolders(home + "/Library/Application Support");
    // Both choices in the home have to be closed: 0555 here keeps anything from being made in
    // Application Support, and 0555 on the home keeps Applications from being made.
    ASSERT_EQ(::chmod((home + "/Library/Application Support").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((home + "/Library").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
    // HOME is set inside the child, so this process keeps its own. The child does not run as root,
    // so the modes above hold it back.
    const auto answer = answerOfChild([&home] {
        ::setenv("HOME", home.c_str(), 1);
        // The results of the two calls are not looked at. A call that wrote nothing leaves "none",
        // which the pattern below rejects.
        std::string first = "none";
        std::string second = "none";
        utilGetUSFPath(first);
        utilGetUSFPath(second);
        return first + "\n" + second;
    });
    // Writable again, so the sandbox can be removed by a test run as a user.
    for (const std::string& folder :
         {home, home + "/Library", home + "/Library/Application Support"}) {
        ::chmod(folder.c_str(), 0755);
    }
    ASSERT_TRUE(answer.has_value());
    // Asks for a UUID in capitals, with groups of 8, 4, 4, 4 and 12 hex digits, between /tmp/ and
    // the fixed tail. regex_match must cover the whole string, so nothing may stand before or
    // after it.
    const std::regex underTmp("/tmp/([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})"
                              "/Orvane/ZUDA/Tamis/");
    const std::size_t split = answer->find('\n');
    ASSERT_NE(split, std::string::npos);
    const std::string first = answer->substr(0, split);
    const std::string second = answer->substr(split + 1);
    EXPECT_TRUE(std::regex_match(first, underTmp)) << first;
    EXPECT_TRUE(std::regex_match(second, underTmp)) << second;
    // Both names come from one process, so a name that was remembered from the first call would
    // fail here.
    EXPECT_NE(first, second);
    EXPECT_FALSE(exists(first));
}

} // namespace
