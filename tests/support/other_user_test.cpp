// A program that a test starts as another user reaches that user through the
// staged copies of the tree's files, wherever the build folder is and whoever
// may enter it (tests/README.md).
#include "support/files.h"
#include "support/processes.h"
#include "support/staged_program.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr int kNobody = 65534;

class OtherUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        if (::getpwuid(kNobody) == nullptr) {
            GTEST_SKIP() << "no user nobody (uid " << kNobody << ") on this machine";
        }
        asNobody.asUser = kNobody;
    }

    ChildOptions asNobody;
};

TEST_F(OtherUserTest, TheToolRunsWithTheBuildsLibraries) {
    const StagedProgram& staged = stagedForOtherUsers(NIMBAL_TOOL);
    ASSERT_FALSE(staged.path.empty()) << staged.error;
    EXPECT_FALSE(staged.libraryPath.empty()) << "the tool loads the library of the build";
    std::string output;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "home"}, &output, asNobody), 0);
    EXPECT_EQ(output, sandbox().home + "\n") << "its own user's HOME counts";
}

// The program need not come first: env(1) and sh(1) in front of it, as the
// tool tests put them, find its copy and its libraries all the same.
TEST_F(OtherUserTest, AProgramBehindAnotherIsStagedToo) {
    const std::string home = freshFolder("other-home");
    std::string output;
    EXPECT_EQ(runCommand({"/usr/bin/env", "HOME=" + home, "/bin/sh", "-c", "exec \"$@\"", "sh",
                          NIMBAL_TOOL, "home"},
                         &output, asNobody),
              0);
    EXPECT_EQ(output, home + "\n");
}

TEST_F(OtherUserTest, AFileOfTheTreeThatTheProgramReadsIsStaged) {
    std::string output;
    EXPECT_EQ(runCommand({"/bin/cat", NIMBAL_TREE_FILE}, &output, asNobody), 0);
    EXPECT_EQ(output, readFile(NIMBAL_TREE_FILE));
    const CommandForUser command = commandForUser(kNobody, {"/bin/cat", NIMBAL_TREE_FILE});
    EXPECT_EQ(command.argv.at(0), "/bin/cat") << "a system program stays where it is";
    EXPECT_EQ(command.argv.at(1).rfind(sandbox().folder + "/staged/", 0), 0U) << command.argv.at(1);
    EXPECT_TRUE(command.libraryPath.empty()) << "a text file loads no library";
}

// Only the tree's files move: one of the sandbox that the user may not read
// stays out of its reach, as a test of a refusal needs it to.
TEST_F(OtherUserTest, AFileOutsideTheTreeStaysWhereItIs) {
    const std::string secret = freshFolder("secret") + "/only-root";
    writeFile(secret, "root's\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    EXPECT_EQ(commandForUser(kNobody, {"/bin/cat", secret}).argv.at(1), secret);
    EXPECT_EQ(runCommand({"/bin/cat", secret}, nullptr, asNobody), 1) << "nobody read it";
}

TEST_F(OtherUserTest, TheProcesssOwnUserRunsTheTreeItself) {
    const std::vector<std::string> argv{NIMBAL_TOOL, "home"};
    EXPECT_EQ(commandForUser(-1, argv).argv, argv);
    EXPECT_EQ(commandForUser(static_cast<int>(::geteuid()), argv).argv, argv);
    EXPECT_TRUE(commandForUser(-1, argv).libraryPath.empty());
}

} // namespace
} // namespace nimbal::test
