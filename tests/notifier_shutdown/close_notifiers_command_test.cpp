#include "notifier_processes.h"
#include "private_bus.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using nimbal::test::runCommand;

constexpr int kNotifierLockId = 77445459;

TEST(CloseNotifiersCommandTest, ClosesAQuittingNotifierAndRefusesArguments) {
    nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
    const nimbal::test::PrivateBus bus;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers"}), 0) << "no notifier runs";

    nimbal::test::ChildProgram notifier(nimbal::test::notifierCopy(), "");
    ASSERT_TRUE(notifier.printed("ready"));
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers"}), 0);
    EXPECT_EQ(notifier.finish(), 0) << "the notifier did not quit by itself";

    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers", "now"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers", "--force"}), 2);
    nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
}

} // namespace
