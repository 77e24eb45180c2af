#include "log_test_support.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nimbal::test {
namespace {

// What the descriptors of a program that the host starts with fork and exec
// name, as that program sees them.
std::vector<std::string> descriptorTargetsOfAChild() {
    std::string listing;
    EXPECT_EQ(runCommand({"/bin/ls", "-l", "/proc/self/fd"}, &listing), 0);
    std::vector<std::string> targets;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos) {
            targets.push_back(line.substr(arrow + 4));
        }
    }
    return targets;
}

// A host that logs and then starts a program of its own hands it neither
// the log nor its folder: the program could write into the log past its
// lock, or keep it open after it was segmented.
TEST(LogDescriptorExec, AProgramTheHostStartsInheritsNothingOfTheLog) {
    const std::string folder = freshFolder("exec-after-logging");
    writeFile(folder + "/Tamis.log", "an earlier line\n");
    const RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "before the exec");
    ASSERT_EQ(messagesIn(folder + "/Tamis.log").back(), "before the exec");

    const std::vector<std::string> targets = descriptorTargetsOfAChild();
    ASSERT_FALSE(targets.empty()) << "the child's descriptors could not be listed";
    for (const std::string& named : targets) {
        EXPECT_NE(named.rfind(folder, 0), 0U) << "the child holds " << named;
    }
}

} // namespace
} // namespace nimbal::test
