#include "forked_run.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_helpers.h>

#include "platform/locations/home_folder.h"
#include "platform/locations/make_folder_in_home.h"
#include "platform/users/user_ids.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::FreshHomeTest;
using nimbal::test::readFile;
using nimbal::test::writeFile;

struct PathCase {
    bool (*operation)(std::string&, const char*);
    const char* path;
    const char* argument;
    const char* expected;
};

TEST(PathHelpersTest, TextOperationsOnPaths) {
    const PathCase cases[] = {
        {zuda::changeFileExtension, "Tamis.log", "trace", "Tamis.trace"},
        {zuda::changeFileExtension, "/Users/a/Library/Logs/Tamis.log", "debug",
         "/Users/a/Library/Logs/Tamis.debug"},
        {zuda::changeFileExtension, "/Users/a.b/Tamis", "trace", "/Users/a.b/Tamis.trace"},
        {zuda::appendPath, "/Users/a/Library/Logs", "Tamis.log", "/Users/a/Library/Logs/Tamis.log"},
        {zuda::appendPath, "/Users/a/", "Library", "/Users/a/Library"},
        {zuda::appendPath, "/Users/a/Library/Logs", "rxl.trace", "/Users/a/Library/Logs/rxl.trace"},
        {zuda::addFileExtension, "/Users/a/Library/Logs/Tamis 07-04-2011 09-05-00", "log",
         "/Users/a/Library/Logs/Tamis 07-04-2011 09-05-00.log"},
    };
    for (const PathCase& c : cases) {
        std::string path = c.path;
        EXPECT_TRUE(c.operation(path, c.argument)) << c.path << " with " << c.argument;
        EXPECT_EQ(path, c.expected) << c.path << " with " << c.argument;
    }
}

TEST(PathHelpersTest, RemovingComponentsAndExtensions) {
    const struct {
        bool (*operation)(std::string&);
        const char* path;
        const char* expected;
    } cases[] = {
        {zuda::removeLastPathComponent, "/Users/a/Library/Logs/Tamis.trace",
         "/Users/a/Library/Logs"},
        {zuda::removeLastPathComponent, "/Tamis.log", "/"},
        {zuda::removeFileExtension, "/Users/a/Library/Logs/Tamis.log",
         "/Users/a/Library/Logs/Tamis"},
        {zuda::removeFileExtension, "/Users/a.b/Tamis", "/Users/a.b/Tamis"},
        {zuda::removeFileExtension, "Tamis.tar.log", "Tamis.tar"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_TRUE(c.operation(path)) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(PathHelpersTest, FileExtensionIsSearchedOverTheWholeText) {
    const struct {
        const char* path;
        bool found;
        const char* extension;
    } cases[] = {{"/a.b/c", true, "b/c"},
                 {"/Users/a/Library/Logs/Tamis.log", true, "log"},
                 {"/a/b", false, "untouched"},
                 {"Tamis.", true, ""}};
    for (const auto& c : cases) {
        std::string extension = "untouched";
        EXPECT_EQ(zuda::getFileExtension(c.path, extension), c.found) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

TEST(PathHelpersTest, FileNamesAndBaseNames) {
    EXPECT_TRUE(zuda::isFileName("Tamis.log"));
    EXPECT_FALSE(zuda::isFileName("/Users/a/Tamis.log"));
    EXPECT_FALSE(zuda::isFileName("Logs/Tamis.log"));
    EXPECT_FALSE(zuda::isFileName(nullptr));
    std::string name = "old";
    EXPECT_TRUE(zuda::getFilePathBaseName("/Users/a/Library/Logs/Tamis.log", name));
    EXPECT_EQ(name, "Tamis.log");
}

// Formats into `buffer` through the helper's argument-list interface.
int formatInto(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = zuda::getLogMessage(buffer, size, format, &args);
    va_end(args);
    return result;
}

TEST(LogMessageTest, KeepsAtMostSizeMinusTwoCharacters) {
    const std::string text(5000, 'x');
    std::vector<char> buffer(4096, '#');
    EXPECT_EQ(formatInto(buffer.data(), 4096, "%s", text.c_str()), 5000);
    EXPECT_EQ(std::strlen(buffer.data()), 4094U);
    EXPECT_EQ(buffer[4095], '#') << "the last byte of the buffer is never written";

    char small[10];
    std::memset(small, '#', sizeof small);
    formatInto(small, sizeof small, "%s-%d", "abcdef", 12345);
    EXPECT_STREQ(small, "abcdef-1");
}

TEST(LogMessageTest, WithoutArgumentsTheBufferIsLeftAlone) {
    char buffer[8] = "kept";
    EXPECT_EQ(zuda::getLogMessage(buffer, sizeof buffer, "%s", nullptr), 0);
    EXPECT_STREQ(buffer, "kept");
}

TEST(TextHelpersTest, DecimalTextAndDateTime) {
    EXPECT_EQ(zuda::getStringFromInt(0), "0");
    EXPECT_EQ(zuda::getStringFromInt(-731), "-731");
    EXPECT_EQ(zuda::getStringFromInt(INT_MIN), "-2147483648");
    std::string text;
    ASSERT_TRUE(zuda::getDatetime(text));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d-\d\d-\d{4} \d\d-\d\d-\d\d)"))) << text;
}

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { folder = nimbal::test::freshFolder("files"); }
    std::string folder;
};

TEST_F(FileHelpersTest, ExistenceSizeAndFolders) {
    writeFile(folder + "/file", "12345");
    EXPECT_TRUE(zuda::fileExistsAtPath(folder + "/file"));
    EXPECT_FALSE(zuda::fileExistsAtPath(folder));
    EXPECT_FALSE(zuda::fileExistsAtPath(folder + "/missing"));
    EXPECT_TRUE(zuda::folderExitsAtPath(folder));
    EXPECT_FALSE(zuda::folderExitsAtPath(folder + "/file"));

    std::int64_t size = -7;
    EXPECT_TRUE(zuda::getFileSize(folder + "/file", size));
    EXPECT_EQ(size, 5);
    size = -7;
    EXPECT_FALSE(zuda::getFileSize(folder + "/missing", size));
    EXPECT_EQ(size, -7);

    EXPECT_TRUE(zuda::createDirectoryPath(folder + "/a/b/c"));
    EXPECT_TRUE(zuda::folderExitsAtPath(folder + "/a/b/c"));
    EXPECT_TRUE(zuda::createDirectoryPath(folder + "/a/b/c")) << "an existing folder is fine";
    EXPECT_FALSE(zuda::createDirectoryPath(folder + "/file/below"));

    EXPECT_TRUE(zuda::renamePathToPath(folder + "/file", folder + "/renamed"));
    EXPECT_FALSE(zuda::renamePathToPath(folder + "/file", folder + "/again"));
}

TEST_F(FileHelpersTest, CopyReplacesTheDestinationWithTheWholeSource) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{8193}}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>('a' + i % 26);
        }
        writeFile(folder + "/source", content);
        writeFile(folder + "/destination", std::string(10000, 'z'));
        EXPECT_TRUE(zuda::copyContentOfFileToFile(folder + "/source", folder + "/destination"));
        EXPECT_TRUE(readFile(folder + "/destination") == content) << size << " bytes";
    }
    EXPECT_FALSE(zuda::copyContentOfFileToFile(folder + "/missing", folder + "/destination"));
}

TEST_F(FileHelpersTest, CopyRefusesADestinationThatIsALink) {
    writeFile(folder + "/source", "new");
    writeFile(folder + "/elsewhere", "untouched");
    ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), (folder + "/link").c_str()), 0);
    EXPECT_FALSE(zuda::copyContentOfFileToFile(folder + "/source", folder + "/link"));
    EXPECT_EQ(readFile(folder + "/elsewhere"), "untouched");
}

class LogsFolderTest : public FreshHomeTest {};

TEST_F(LogsFolderTest, TempPathCreatesTheLogsFolderPrivateToTheUser) {
    std::string logs = "untouched";
    ASSERT_TRUE(zuda::getTempPath(logs));
    EXPECT_EQ(logs, home + "/Library/Logs");
    for (const std::string& made : {home + "/Library", home + "/Library/Logs"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700U) << made;
    }
    std::string again;
    EXPECT_TRUE(zuda::getTempPath(again)) << "an existing logs folder is fine";
    EXPECT_EQ(again, logs);
}

TEST_F(LogsFolderTest, TempPathFailsWhenTheLogsFolderIsAFile) {
    nimbal::test::makeFolders(home + "/Library");
    writeFile(home + "/Library/Logs", "");
    std::string logs = "untouched";
    EXPECT_FALSE(zuda::getTempPath(logs));
    EXPECT_EQ(logs, "untouched");
}

TEST_F(LogsFolderTest, FoldersMadeByRootInAUsersHomeBelongToThatUser) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = nimbal::platform::userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    const gid_t group = 65534;
    ASSERT_EQ(::chown(home.c_str(), *nobody, group), 0);
    std::string logs;
    ASSERT_TRUE(zuda::getTempPath(logs));
    for (const std::string& made : {home + "/Library", home + "/Library/Logs"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, *nobody) << made;
        EXPECT_EQ(st.st_gid, group) << made;
    }
    EXPECT_EQ(::geteuid(), 0U);
}

std::string& rootsFile() {
    static std::string path;
    return path;
}

// What the home's owner may do right after root made Library: put a hard
// link to a file of root's in its place.
void putHardLinkForLibrary(int parent, const char* name) {
    if (std::string(name) == "Library") {
        ASSERT_EQ(::renameat(parent, name, parent, "moved aside"), 0);
        ASSERT_EQ(::linkat(AT_FDCWD, rootsFile().c_str(), parent, name, 0), 0);
    }
}

TEST_F(LogsFolderTest, RootHandsOverNothingPutInPlaceOfAFolderItMade) {
    NIMBAL_REQUIRE_ROOT();
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    rootsFile() = nimbal::test::freshFolder("roots") + "/file";
    writeFile(rootsFile(), "");
    nimbal::platform::test_seam::afterMakingFolderInHome(putHardLinkForLibrary);
    std::string logs = "untouched";
    const bool made = zuda::getTempPath(logs);
    nimbal::platform::test_seam::afterMakingFolderInHome(nullptr);
    EXPECT_FALSE(made);
    EXPECT_EQ(logs, "untouched");
    struct stat st {};
    ASSERT_EQ(::stat(rootsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0U);
}

class ConsoleUserFolderTest : public FreshHomeTest {
protected:
    void TearDown() override {
        nimbal::platform::test_seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
        FreshHomeTest::TearDown();
    }
};

TEST_F(ConsoleUserFolderTest, RootLooksUpTheConsoleUsersHomeAndSwitchesBack) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = nimbal::platform::userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    nimbal::platform::test_seam::pretendConsoleUser(*nobody);
    std::string folder;
    EXPECT_TRUE(zuda::getUserFolder(folder));
    EXPECT_EQ(folder, nimbal::platform::passwordDatabaseHome(*nobody));
    EXPECT_EQ(::geteuid(), 0U);
}

TEST_F(ConsoleUserFolderTest, RefusedSwitchEndsTheLookupWithFalse) {
    // Unlike utilGetUserFolderPath, a process that cannot take over the
    // console user's identity gets no folder at all. Run as nobody with
    // root at the console.
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = nimbal::platform::userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    const int status = nimbal::test::runForked([&] {
        if (::setgid(65534) != 0 || ::setuid(*nobody) != 0) {
            return 10;
        }
        nimbal::platform::test_seam::pretendConsoleUser(0);
        std::string folder = "untouched";
        const bool found = zuda::getUserFolder(folder);
        std::string logs = "untouched";
        const bool logsFound = zuda::getTempPath(logs);
        return !found && !logsFound && logs == "untouched" && ::geteuid() == *nobody ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
