#include "platform/base/unique_fd.h"
#include "platform/users/file_identity.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

// A uid that the password database does not know.
uid_t uidWithoutAccount() {
    uid_t uid = 54321;
    while (::getpwuid(uid) != nullptr) {
        ++uid;
    }
    return uid;
}

// A folder owner without an account entry has no group of root's: a file
// that root's group may read and others may not stays closed to the
// identity, while one that anybody may read opens.
TEST(FileIdentityFallback, AUserWithoutAnAccountHasNoneOfRootsGroups) {
    if (!test::runningAsRoot()) {
        GTEST_SKIP() << "taking another user's file identity needs root";
    }
    const std::string folder = test::freshFolder("identity-fallback");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    for (const auto& [name, mode] : {std::pair{"root-group.txt", 0640}, {"anybody.txt", 0644}}) {
        const std::string path = folder + "/" + name;
        test::writeFile(path, "text");
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    }
    const UniqueFd inFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(inFolder);

    const FileIdentity owner(uidWithoutAccount());
    ASSERT_TRUE(owner.active());
    EXPECT_TRUE(UniqueFd(::openat(inFolder.get(), "anybody.txt", O_RDONLY | O_CLOEXEC)));
    EXPECT_FALSE(UniqueFd(::openat(inFolder.get(), "root-group.txt", O_RDONLY | O_CLOEXEC)));
    EXPECT_EQ(errno, EACCES);
}

} // namespace
} // namespace nimbal::platform
