/*
 * Checks two utilities that hand back their result through a string argument and report success as
 * a bool: one makes a random UUID, the other a folder under /tmp named by one. The fixture records
 * the folders it makes and removes them after the test, even when a check fails.
 */
#include <NimbalBridge/util_base64.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Random UUIDs: version 4, RFC 4122 variant, upper-case hexadecimal.
const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(Uuid, IsANewUpperCaseVersionFourUuidEachTime) {
    // Starts filled, to show that the old text is replaced, not appended to.
    std::string first = "replaced";
    std::string second;
    ASSERT_TRUE(utilGetUUIDString(first));
    ASSERT_TRUE(utilGetUUIDString(second));
    EXPECT_EQ(first.size(), 36U);
    EXPECT_TRUE(std::regex_match(first, kUuid)) << first;
    EXPECT_TRUE(std::regex_match(second, kUuid)) << second;
    EXPECT_NE(first, second);
}

mode_t currentUmask() {
    // The mask can only be read by setting it, so it is 0 for a moment and then put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Folders made under the real /tmp are removed again at the end of the test.
class TempFolderTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& folder : made) {
            ::rmdir(folder.c_str());
        }
    }

    std::string makeOne() {
        std::string folder;
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(utilCreateAndGetTempFolderPath(folder));
        made.push_back(folder);
        return folder;
    }

    std::vector<std::string> made;
};

TEST_F(TempFolderTest, TwoCallsMakeTwoFoldersNamedByUuidsUnderTmp) {
    const std::string first = makeOne();
    const std::string second = makeOne();
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        ASSERT_EQ(folder.rfind("/tmp/", 0), 0U) << folder;
        EXPECT_TRUE(std::regex_match(folder.substr(5), kUuid)) << folder;
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // Under a umask of 022 this expects 0755.
        EXPECT_EQ(status.st_mode & 07777, 0775 & ~currentUmask());
    }
}

} // namespace
