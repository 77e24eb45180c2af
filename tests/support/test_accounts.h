#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// Groups and users made for one test and removed again, users first. Needs
// root and the passwd package's useradd and groupadd.
class TestAccounts {
public:
    TestAccounts() = default;
    TestAccounts(const TestAccounts&) = delete;
    TestAccounts& operator=(const TestAccounts&) = delete;
    ~TestAccounts();

    // Whether this machine can make accounts: root, with useradd and groupadd.
    static bool available();

    // A name of our own; `suffix` tells the accounts of one test apart.
    static std::string name(const std::string& suffix);

    // False when the name or the id is taken or groupadd fails.
    bool addGroup(const std::string& group, int gid = -1);

    // A user without a group of its own, member of `groups`. The password
    // database names `home` as its home folder (the system's default when
    // empty); none is made.
    bool addUser(const std::string& user, const std::vector<std::string>& groups = {},
                 const std::string& home = "");

    // The uid of `user`, made here or not; -1 when there is no such user.
    static int userId(const std::string& user);

private:
    std::vector<std::string> users_;
    std::vector<std::string> groups_;
};

} // namespace nimbal::test

// Skips the current test, with the reason, unless accounts can be made here.
#define NIMBAL_REQUIRE_TEST_ACCOUNTS()                                                             \
    do {                                                                                           \
        if (!::nimbal::test::TestAccounts::available()) {                                          \
            GTEST_SKIP() << "needs root, useradd and groupadd (package passwd)";                   \
        }                                                                                          \
    } while (false)
