/*
 * Copies single files into a folder with utilCopySrcFileToDstFolder and checks the content, the
 * permission bits and the log lines of refused copies. The fixture makes an empty source folder A
 * and destination folder B for each test, and the copy keeps the last part of the source path as
 * its name. The cases turn on what already stands at that name: a file or link is replaced, a
 * folder makes the copy fail, and the source itself is left intact.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_links.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

class CopyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolders(a);
        makeFolders(b);
    }

    const std::string x = freshFolder("copy");
    const std::string a = x + "/A";
    const std::string b = x + "/B";
    LogWatch log;
};

// The mask drops the file type but keeps the set-id and sticky bits, so a set-id bit that slipped
// through a copy would show in the comparison.
mode_t permissionBits(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Larger than one read buffer, and not a multiple of it.
std::string largeContent() {
    // Joins the multiples of 7919, "0,7919,15838," and so on, until the text has at least 3145735
    // bytes. The numbers keep changing, so a block that was lost, repeated or misplaced makes the
    // comparison fail.
    std::string content;
    for (long long i = 0; content.size() < (3u << 20) + 7; ++i) {
        content += std::to_string(i * 7919) + ",";
    }
    return content;
}

TEST_F(CopyFileTest, ReplacesAFileOfTheSameNameWithTheBytesAndBits) {
    const std::string content = largeContent();
    writeFile(a + "/x.txt", content);
    ::chmod((a + "/x.txt").c_str(), 0751);
    writeFile(b + "/x.txt", "old");

    ASSERT_TRUE(utilCopySrcFileToDstFolder(a + "/x.txt", b, true));

    EXPECT_EQ(readFile(b + "/x.txt"), content);
    EXPECT_EQ(permissionBits(b + "/x.txt"), 0751u);
    EXPECT_EQ(readFile(a + "/x.txt"), content);
}

TEST_F(CopyFileTest, NeverGrantsTheSetIdBitsOfTheSource) {
    // 06755 is 0755 with both set-user-id and set-group-id; the copy must end up with 0755 alone.
    writeFile(a + "/tool", "#!/bin/sh\n");
    ::chmod((a + "/tool").c_str(), 06755);

    ASSERT_TRUE(utilCopySrcFileToDstFolder(a + "/tool", b, false));

    EXPECT_EQ(permissionBits(b + "/tool"), 0755u);
}

TEST_F(CopyFileTest, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    writeFile(a + "/x.txt", "new");
    writeFile(x + "/elsewhere", "keep");
    // Opening the target for writing would follow this link and overwrite "elsewhere", so the test
    // reads that file back as well as the new one.
    ASSERT_EQ(::symlink((x + "/elsewhere").c_str(), (b + "/x.txt").c_str()), 0);

    ASSERT_TRUE(utilCopySrcFileToDstFolder(a + "/x.txt", b, false));

    EXPECT_FALSE(isSymlink(b + "/x.txt"));
    EXPECT_EQ(readFile(b + "/x.txt"), "new");
    EXPECT_EQ(readFile(x + "/elsewhere"), "keep");
}

TEST_F(CopyFileTest, RefusesASourceThatIsMissingOrAFolder) {
    // The second source is the folder A itself, which exists but must be refused with the same
    // message as a missing file.
    for (const std::string& source : {a + "/missing.txt", a}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(utilCopySrcFileToDstFolder(source, b, false));
        EXPECT_TRUE(log.has("FATAL", "Error Src file (" + source + ") does not exits."));
    }
    // A refused copy must not leave an empty or partial target behind.
    EXPECT_THAT(entriesOf(b), ElementsAre());
}

TEST_F(CopyFileTest, RefusesADestinationThatIsMissingOrNotAFolder) {
    writeFile(a + "/x.txt", "new");
    writeFile(x + "/file", "");
    for (const std::string& folder : {x + "/missing", x + "/file"}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(utilCopySrcFileToDstFolder(a + "/x.txt", folder, false));
        EXPECT_TRUE(log.has("FATAL", "Error Failed to copy src file to dst (" + folder +
                                         ") ... either dst does not exits or not a folder."));
    }
}

TEST_F(CopyFileTest, FailsOverAFolderAtTheTargetAndLeavesIt) {
    writeFile(a + "/x.txt", "new");
    // The entry inside shows afterwards that the folder was neither emptied nor replaced.
    makeFolders(b + "/x.txt/inside");

    EXPECT_FALSE(utilCopySrcFileToDstFolder(a + "/x.txt", b, false));

    EXPECT_TRUE(exists(b + "/x.txt/inside"));
    EXPECT_TRUE(log.has("FATAL", "Error Failed to copy. Error(File exists (errno 17)). Src file (" +
                                     a + "/x.txt) to dst file(" + b + "/x.txt)."));
}

// Files of the process file system report no size, and the kernel copies
// nothing of them by offload; the plain reads must finish the copy.
TEST_F(CopyFileTest, CopiesAFileTheKernelCannotOffload) {
    ASSERT_TRUE(utilCopySrcFileToDstFolder("/proc/self/status", b, false));

    EXPECT_THAT(readFile(b + "/status"), ::testing::StartsWith("Name:"));
}

TEST_F(CopyFileTest, AFileCopiedIntoItsOwnFolderStaysAsItIs) {
    writeFile(b + "/x.txt", "only copy");

    // The trailing slash makes the destination differ from the source's folder as text, though
    // both name the same place. A copy that emptied the target before reading would destroy the
    // only content here.
    EXPECT_TRUE(utilCopySrcFileToDstFolder(b + "/x.txt", b + "/", false));

    EXPECT_EQ(readFile(b + "/x.txt"), "only copy");
}

} // namespace
} // namespace nimbal::test
