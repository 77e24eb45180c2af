// Programs of the build that tests run as another user reach that user from
// their staged copies, wherever the build folder is and whoever may enter it.
#include "multiprocess/log_writers.h"

#include "support/processes.h"
#include "support/staged_program.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <pwd.h>

namespace nimbal::test {
namespace {

TEST(StagedProgramTest, ToolWithTheBuildsLibrariesRunsAsNobody) {
    NIMBAL_REQUIRE_ROOT();
    if (::getpwuid(kNobody) == nullptr) {
        GTEST_SKIP() << "no user nobody (uid " << kNobody << ") on this machine";
    }
    const StagedProgram& staged = stagedForOtherUsers(NIMBAL_TOOL);
    ASSERT_FALSE(staged.path.empty()) << staged.error;
    EXPECT_FALSE(staged.libraryPath.empty()) << "the tool loads the library of the build";

    ChildOptions child;
    child.asUser = kNobody;
    std::string output;
    EXPECT_EQ(runCommand(commandForUser(kNobody, {NIMBAL_TOOL, "home"}), &output, child), 0);
    EXPECT_EQ(output, sandbox().home + "\n") << "its own user's HOME counts";
}

} // namespace
} // namespace nimbal::test
