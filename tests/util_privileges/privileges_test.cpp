#include "util_system/private_mounts.h"

#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_privileges.h>

#include "platform/users/login_groups.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

namespace seam = nimbal::platform::test_seam;

class UserAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        if (systemProgram("useradd").empty() || systemProgram("groupadd").empty()) {
            GTEST_SKIP() << "needs useradd and groupadd (package passwd)";
        }
    }
    // Runs after a skip or a failed assertion too, so the pretended login name does not leak into
    // the next test.
    void TearDown() override { seam::stopPretendingLoginName(); }

    // utilIsUserAdmin for a session logged in as `user`.
    static bool adminWhenLoggedInAs(const std::string& user) {
        seam::pretendLoginName(user);
        return utilIsUserAdmin();
    }

    TestAccounts accounts;
};

TEST(UserAdmin, NoLoginNameMeansNoAdministrator) {
    seam::pretendLoginName(std::nullopt);
    EXPECT_FALSE(utilIsUserAdmin());
    seam::stopPretendingLoginName();
}

TEST_F(UserAdminTest, AGroupNamedLikeAnAdministratorGroupMakesAnAdministrator) {
    const std::string plain = TestAccounts::name("plain");
    ASSERT_TRUE(accounts.addGroup(plain));
    const std::string nobodySpecial = TestAccounts::name("u0");
    ASSERT_TRUE(accounts.addUser(nobodySpecial, {plain}));
    // The plain group gives no rights by itself, so a true answer for a later member comes from
    // the administrator group beside it.
    EXPECT_FALSE(adminWhenLoggedInAs(nobodySpecial));

    // Each administrator group is tried with a member of our own: one the
    // system has already (sudo on Debian) as it stands, the others made for
    // the test.
    std::vector<std::string> tried;
    std::string notTried;
    for (const char* group : {"admin", "sudo", "wheel"}) {
        if (::getgrnam(group) == nullptr && !accounts.addGroup(group)) {
            notTried += std::string(notTried.empty() ? "" : ", ") + group;
            continue;
        }
        const std::string member = TestAccounts::name(group);
        ASSERT_TRUE(accounts.addUser(member, {plain, group})) << group;
        EXPECT_TRUE(adminWhenLoggedInAs(member)) << group;
        tried.emplace_back(group);
    }
    if (tried.empty()) {
        GTEST_SKIP() << "no administrator group could be tried: " << notTried;
    }
    if (!notTried.empty()) {
        RecordProperty("not tried", notTried);
    }
}

TEST_F(UserAdminTest, GroupIdEightyCountsWithoutAGroupRecord) {
    if (::getgrgid(80) != nullptr) {
        GTEST_SKIP() << "this system has a group record for gid 80";
    }
    const std::string user = TestAccounts::name("u80");
    ASSERT_TRUE(accounts.addUser(user, {}));
    // Without gid 80 the user is no administrator, which ties the later true to the changed
    // effective group.
    ASSERT_FALSE(adminWhenLoggedInAs(user));
    // The process's effective group is the first id of the list.
    ASSERT_EQ(::setegid(80), 0);
    // The answer is kept and judged after the group is back at 0, so a failed check does not leave
    // gid 80 behind.
    const bool admin = adminWhenLoggedInAs(user);
    ASSERT_EQ(::setegid(0), 0);
    EXPECT_TRUE(admin);
}

TEST_F(UserAdminTest, OnlyTheFirstSixteenGroupIdsCount) {
    // The process's group comes first, then the groups in the order of the
    // group file, where ours are the last ones added.
    std::vector<std::string> plain;
    for (int i = 0; i < 15; ++i) {
        plain.push_back(TestAccounts::name("g" + std::to_string(i)));
        ASSERT_TRUE(accounts.addGroup(plain.back()));
    }
    const std::string eighty = TestAccounts::name("g80");
    if (!accounts.addGroup(eighty, 80)) {
        GTEST_SKIP() << "gid 80 is taken on this system";
    }
    // Fourteen plain groups and then gid 80 make 15 names; with the process's group in front, gid
    // 80 is id 16. The other list has 15 plain groups first, which moves it to id 17.
    std::vector<std::string> fifteenth(plain.begin(), plain.end() - 1);
    fifteenth.push_back(eighty);
    std::vector<std::string> seventeenth = plain;
    seventeenth.push_back(eighty);
    const std::string inTime = TestAccounts::name("u16");
    const std::string tooLate = TestAccounts::name("u17");
    ASSERT_TRUE(accounts.addUser(inTime, fifteenth));
    ASSERT_TRUE(accounts.addUser(tooLate, seventeenth));

    EXPECT_TRUE(adminWhenLoggedInAs(inTime)) << "gid 80 is the 16th id";
    EXPECT_FALSE(adminWhenLoggedInAs(tooLate)) << "gid 80 is the 17th id";
}

TEST(UserRoot, FollowsTheEffectiveUserOnly) {
    EXPECT_EQ(utilIsUserRoot(), ::geteuid() == 0);
    NIMBAL_REQUIRE_ROOT();
    // The arguments are the real, effective and saved user. The saved one stays 0 in both mixed
    // states, so the process can give up its effective root below and still get it back.
    ASSERT_EQ(::setresuid(65534, 0, 0), 0);
    const bool rootWithAnotherRealUser = utilIsUserRoot();
    ASSERT_EQ(::setresuid(0, 65534, 0), 0);
    const bool rootOnlyByRealUser = utilIsUserRoot();
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
    EXPECT_TRUE(rootWithAnotherRealUser);
    EXPECT_FALSE(rootOnlyByRealUser);
}

} // namespace
} // namespace nimbal::test
