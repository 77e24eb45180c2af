/*
 * Creates throwaway users and groups with the system's own account tools and deletes them when the
 * object goes. Names are noted only after the tool succeeded, so the destructor removes nothing
 * that was there before. Creating accounts needs root, which available() lets a test check first.
 */
#include "support/test_accounts.h"

#include "support/processes.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace nimbal::test {

TestAccounts::~TestAccounts() {
    // Users go first: groupdel refuses a group that is still a user's primary one.
    for (const std::string& user : users_) {
        runCommand({systemProgram("userdel"), user});
    }
    for (const std::string& group : groups_) {
        runCommand({systemProgram("groupdel"), group});
    }
}

bool TestAccounts::available() {
    return ::geteuid() == 0 && !systemProgram("useradd").empty() &&
           !systemProgram("groupadd").empty();
}

std::string TestAccounts::name(const std::string& suffix) {
    // In process 4321 the suffix "p" gives "nbt4321p", so processes with different ids do not
    // collide.
    return "nbt" + std::to_string(::getpid()) + suffix;
}

bool TestAccounts::addGroup(const std::string& group, int gid) {
    // A negative gid skips the id check and leaves the choice of id to groupadd.
    if (::getgrnam(group.c_str()) != nullptr || (gid >= 0 && ::getgrgid(gid) != nullptr)) {
        return false;
    }
    std::vector<std::string> command{systemProgram("groupadd")};
    if (gid >= 0) {
        command.insert(command.end(), {"-g", std::to_string(gid)});
    }
    command.push_back(group);
    if (runCommand(command) != 0) {
        return false;
    }
    groups_.push_back(group);
    return true;
}

bool TestAccounts::addUser(const std::string& user, const std::vector<std::string>& groups,
                           const std::string& home) {
    // -M makes no home folder and -N no group named after the user.
    std::vector<std::string> command{systemProgram("useradd"), "-M", "-N", "-s",
                                     "/usr/sbin/nologin"};
    if (!home.empty()) {
        command.insert(command.end(), {"-d", home});
    }
    if (!groups.empty()) {
        std::string list;
        for (const std::string& group : groups) {
            list += (list.empty() ? "" : ",") + group;
        }
        command.insert(command.end(), {"-G", list});
    }
    command.push_back(user);
    if (runCommand(command) != 0) {
        return false;
    }
    users_.push_back(user);
    return true;
}

int TestAccounts::userId(const std::string& user) {
    const struct passwd* entry = ::getpwnam(user.c_str());
    return entry == nullptr ? -1 : static_cast<int>(entry->pw_uid);
}

} // namespace nimbal::test
