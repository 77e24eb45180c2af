#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_user_folder.h>

#include "platform/base/unique_fd.h"
#include "platform/files/folder_listing.h"
#include "platform/locations/home_folder.h"
#include "platform/users/file_identity.h"
#include "platform/users/user_ids.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kProcesses = 10;
constexpr int kCreations = 200;

// Thread A of a root host creates files in the console user's folder with
// the folder owner's file identity, as the log does there, while thread B
// looks the console user's home folder up, which switches the effective uid
// of the whole process. The process's exit status: 0, or 1 when no file was
// created at all.
int raceInOneProcess(int folder, int number) {
    std::atomic<bool> done{false};
    std::thread lookups([&done] {
        std::string home;
        while (!done.load()) {
            utilGetUserFolderPath(home);
        }
    });
    const platform::FileIdentity::Ids owner = platform::FileIdentity::accountIds(kNobody);
    int created = 0;
    for (int file = 0; file < kCreations; ++file) {
        const platform::FileIdentity asOwner(owner);
        if (!asOwner.active()) {
            continue; // the operation fails, as a log write then does
        }
        const std::string name = "log-" + std::to_string(number) + "-" + std::to_string(file);
        const platform::UniqueFd log(::openat(
            folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        created += log ? 1 : 0;
    }
    done.store(true);
    lookups.join();
    return created > 0 ? 0 : 1;
}

class IdentityRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        folder = freshFolder("identity-race");
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        platform::test_seam::pretendConsoleUser(kNobody);
    }

    void TearDown() override {
        platform::test_seam::pretendConsoleUser(platform::effectiveUserId());
    }

    std::string folder;
};

TEST_F(IdentityRaceTest, ALookupOnAnotherThreadNeitherAbortsNorMakesRootsFiles) {
    const platform::UniqueFd logs(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(logs.valid());
    std::vector<pid_t> hosts;
    for (int number = 0; number < kProcesses; ++number) {
        const pid_t host = ::fork();
        ASSERT_GE(host, 0);
        if (host == 0) {
            ::_exit(raceInOneProcess(logs.get(), number));
        }
        hosts.push_back(host);
    }
    int aborted = 0;
    int withoutFiles = 0;
    for (const pid_t host : hosts) {
        int status = 0;
        ASSERT_EQ(::waitpid(host, &status, 0), host);
        aborted += WIFSIGNALED(status) ? 1 : 0;
        withoutFiles += WIFEXITED(status) && WEXITSTATUS(status) != 0 ? 1 : 0;
    }
    EXPECT_EQ(aborted, 0) << "of " << kProcesses << " root processes";
    EXPECT_EQ(withoutFiles, 0) << "processes whose every creation was refused";

    std::vector<std::string> names;
    ASSERT_TRUE(platform::folderEntryNames(logs.get(), names).ok());
    int rootsFiles = 0;
    for (const std::string& name : names) {
        struct stat file {};
        ASSERT_EQ(::fstatat(logs.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW), 0) << name;
        rootsFiles += file.st_uid == kNobody ? 0 : 1;
    }
    EXPECT_EQ(rootsFiles, 0) << "of " << names.size() << " files in the user's folder";
    EXPECT_FALSE(names.empty());
}

// A lookup that another thread starts while this one works as the folder's
// owner waits until that work is over, and then runs as the console user.
TEST_F(IdentityRaceTest, ALookupWaitsForTheFileIdentityOfAnotherThread) {
    std::string home;
    std::thread lookup;
    {
        const platform::FileIdentity asOwner(kNobody);
        ASSERT_TRUE(asOwner.active());
        lookup = std::thread([&home] { utilGetUserFolderPath(home); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), static_cast<int>(kNobody))
            << "the lookup's switch reset this thread's identity";
    }
    lookup.join();
    EXPECT_EQ(home, platform::passwordDatabaseHome(kNobody));
    EXPECT_EQ(::geteuid(), 0U);
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
    EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
}

} // namespace
} // namespace nimbal::test
