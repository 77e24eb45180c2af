/*
 * Exercises writing a whole buffer to a path, which must either replace what stood there
 * completely or leave it untouched. The tests look at content, permission bits and the folder's
 * list of names, because a temporary file left behind would show only in the last. The fixture
 * gives each test a fresh folder and a fixed umask. Tests that change process-wide state, such as
 * a resource limit, a signal handler or the user id, put it back before they check results.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_files/tamis_log.h"
#include "util_files/unprivileged_scope.h"

#include <NimbalBridge/util_files.h>

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readFile;
using nimbal::test::writeFile;

// Names in the folder; a left-over temporary file would show up here.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool write(const std::string& content, const std::string& path) {
    return utilCreateFileWithData(content.data(), static_cast<int>(content.size()), path);
}

class CreateFileTest : public ::testing::Test {
protected:
    // A umask of 027 turns 0666 into 0640, which differs from the 0644 that the common 022 would
    // give.
    void SetUp() override { savedMask = ::umask(027); }
    void TearDown() override { ::umask(savedMask); }

    mode_t savedMask = 0;
    // Built before SetUp runs, so the folder itself is made under the process's earlier umask;
    // path uses dir and must follow it.
    const std::string dir = freshFolder("create-file");
    const std::string path = dir + "/data.bin";
};

TEST_F(CreateFileTest, WritesEveryByteAndReplacesAWholeFile) {
    // The length is given because a plain literal would stop at the NUL: 5 + 1 + 8 = 14 bytes.
    const std::string bytes("first\0with NUL", 14);
    const nimbal::test::TamisLog log;
    EXPECT_TRUE(write(bytes, path));
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_TRUE(write("2nd", path));
    EXPECT_EQ(readFile(path), "2nd");
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"data.bin"});
    EXPECT_FALSE(log.hasUtilLines());
}

TEST_F(CreateFileTest, LengthZeroCreatesOrEmptiesTheFile) {
    EXPECT_TRUE(utilCreateFileWithData("", 0, path));
    EXPECT_TRUE(nimbal::test::exists(path));
    EXPECT_EQ(readFile(path), "");
    writeFile(path, "old content");
    // With length 0 the data pointer may be null; with length 3 it is refused in a later test.
    EXPECT_TRUE(utilCreateFileWithData(nullptr, 0, path));
    EXPECT_EQ(readFile(path), "");
}

TEST_F(CreateFileTest, NewFileGets0666LessTheUmask) {
    ASSERT_TRUE(write("x", path));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640U);
}

TEST_F(CreateFileTest, ALinkAtThePathIsReplacedAndWhatItLedToIsKept) {
    const std::string target = dir + "/target";
    writeFile(target, "target");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_TRUE(write("new", path));
    struct stat status {};
    // lstat looks at the entry itself; stat would follow a link and report a regular file either
    // way.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(target), "target");
}

TEST_F(CreateFileTest, RefusedWritesLeaveEverythingAsItWas) {
    writeFile(path, "old");
    nimbal::test::makeFolders(dir + "/folder/inner");
    const struct {
        const char* name;
        const void* data;
        int length;
        std::string path;
    } cases[] = {
        {"empty path", "x", 1, ""},
        {"negative length", "x", -1, path},
        {"no data for a length", nullptr, 3, path},
        {"missing parent folder", "x", 1, dir + "/missing/file"},
        {"a folder stands there", "x", 1, dir + "/folder"},
        {"path names a folder", "x", 1, path + "/"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(utilCreateFileWithData(c.data, c.length, c.path)) << c.name;
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(nimbal::test::exists(dir + "/folder/inner"));
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"data.bin", "folder"}));
}

// Creating and renaming an entry takes write and search access, not read.
TEST_F(CreateFileTest, WritesIntoAFolderThatCannotBeListed) {
    const std::string unlisted = dir + "/unlisted";
    nimbal::test::makeFolders(unlisted);
    writeFile(unlisted + "/file", "old");
    nimbal::test::UnprivilegedScope::handOver(dir);
    ASSERT_EQ(::chmod(unlisted.c_str(), 0333), 0);
    // Kept outside the block so that the checks run after the ids and the mode are back.
    bool written = false;
    {
        const nimbal::test::UnprivilegedScope unprivileged;
        written = write("new", unlisted + "/file");
    }
    ::chmod(unlisted.c_str(), 0755);
    EXPECT_TRUE(written);
    EXPECT_EQ(readFile(unlisted + "/file"), "new");
    EXPECT_EQ(entriesOf(unlisted), std::vector<std::string>{"file"});
}

// A write that the file system cuts short (here the file-size limit) must
// neither touch the old file nor leave the temporary one behind.
TEST_F(CreateFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    writeFile(path, "old");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // At most 16 of the 4096 bytes fit in a file. Only the soft limit is lowered, so the saved one
    // can be restored without privileges.
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = write(std::string(4096, 'n'), path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"data.bin"});
}

// The path does not matter: neither an empty nor a nonexistent one makes the call fail.
TEST(FlushFileBuffers, AlwaysSucceeds) {
    EXPECT_TRUE(utilFlushFileBuffers(""));
    EXPECT_TRUE(utilFlushFileBuffers("/nonexistent/path"));
}

} // namespace
