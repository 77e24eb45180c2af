/*
 * Checks the lookups of system-wide folders under a staged system root: the paths they give, the
 * folders they make, and the answer, output and log when a step fails. The root is a setting of
 * the whole process, so a test calls stageRoot before its first lookup and TearDown puts the
 * sandbox's root back. FailingLookups builds on the same fixture and runs one test over a table of
 * three broken roots. The test that changes umask and HOME does its lookups in a forked child.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_backup/backup_test_support.h"

#include <NimbalBridge/system_root.h>
#include <NimbalBridge/util_locations.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::LogWatch;
using nimbal::test::makeFolders;
using nimbal::test::sandbox;
using nimbal::test::writeFile;

bool isFolder(const std::string& path) {
    // A path ending in /. resolves only when the part before it is a folder or leads to one, so a
    // plain file gives false.
    return exists(path + "/.");
}

// Each test stages its own system root and puts the sandbox's back after.
class WellKnownFolders : public ::testing::Test {
protected:
    void stageRoot(const std::string& folder) {
        ASSERT_TRUE(nimbal::platform::setSystemRoot(folder)) << folder;
        // Set only after the switch was accepted, so root_ names the root in force and expected
        // paths can be built from it.
        root_ = folder;
    }
    void TearDown() override { nimbal::platform::setSystemRoot(sandbox().root); }
    std::string root_;
};

TEST_F(WellKnownFolders, AreFoundUnderTheSystemRootAndCreatedWhenMissing) {
    stageRoot(freshFolder("staged"));
    std::string support;
    std::string trq;
    std::string kvn;
    std::string applications;
    ASSERT_TRUE(utilGetSystemApplicationSupportFolderPath(support));
    ASSERT_TRUE(utilGetTRQPath(trq));
    ASSERT_TRUE(utilGetKVNInstallPath(kvn));
    ASSERT_TRUE(utilGetApplicationsPath(applications));

    EXPECT_EQ(support, root_ + "/Library/Application Support");
    EXPECT_EQ(trq, root_ + "/Library/Application Support/Orvane");
    // The install path ends in a slash, unlike the other three, and the comparison holds it to
    // that.
    EXPECT_EQ(kvn, root_ + "/Applications/Utilities/Kavelin/");
    EXPECT_EQ(applications, root_ + "/Applications");
    // The well-known folders are made; the suite's own folders below them
    // are only named.
    EXPECT_TRUE(isFolder(root_ + "/Library/Application Support"));
    EXPECT_TRUE(isFolder(root_ + "/Applications/Utilities"));
    EXPECT_FALSE(exists(trq));
    EXPECT_FALSE(exists(kvn));
}

// The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits as well, so a stray one would
// show up against 0755. A path that cannot be examined gives 0, which also fails that comparison.
mode_t permissionsOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A folder that cannot be opened counts as not empty, so a home that has gone missing does not
// pass for an untouched one.
bool isEmptyFolder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        return false;
    }
    int entries = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Even an empty folder lists . and .., so these two are not counted.
        entries += name != "." && name != ".." ? 1 : 0;
    }
    ::closedir(folder);
    return entries == 0;
}

// A root installer with a strict umask still makes folders that every user
// can read, and a lookup that succeeds writes nothing else: not even the log
// of the home it runs in. The lookups run in a child of their own, so that
// the umask and HOME are its alone and no facade of this process is reused.
TEST_F(WellKnownFolders, MadeFoldersAreOpenToEveryoneAndSuccessTouchesNothingElse) {
    stageRoot(freshFolder("strict-umask"));
    const std::string home = freshFolder("untouched-home");
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child has to leave through _exit. If it returned, it would carry on with the rest of the
    // test program and report results a second time. Its exit status is all it passes back.
    if (child == 0) {
        ::umask(077);
        ::setenv("HOME", home.c_str(), 1);
        std::string kvn;
        std::string support;
        const bool found =
            utilGetKVNInstallPath(kvn) && utilGetSystemApplicationSupportFolderPath(support);
        ::_exit(found ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so WIFEXITED must be asked before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* folder :
         {"/Library", "/Library/Application Support", "/Applications", "/Applications/Utilities"}) {
        // Under umask 077 a plain mkdir with 0755 would leave 0700, so finding 0755 shows that the
        // umask did not decide the mode.
        EXPECT_EQ(permissionsOf(root_ + folder), 0755U) << folder;
    }
    EXPECT_TRUE(isEmptyFolder(home));
}

TEST_F(WellKnownFolders, ExistingFoldersAreKeptAsTheyAre) {
    stageRoot(freshFolder("staged"));
    makeFolders(root_ + "/Applications/Utilities/Kavelin");
    // The file would be lost if the lookup replaced or emptied a folder that is already there.
    writeFile(root_ + "/Applications/Utilities/Kavelin/keep", "x");
    std::string kvn;
    ASSERT_TRUE(utilGetKVNInstallPath(kvn));
    EXPECT_EQ(kvn, root_ + "/Applications/Utilities/Kavelin/");
    EXPECT_TRUE(exists(root_ + "/Applications/Utilities/Kavelin/keep"));
}

// One way to break the lookups, with the log messages it must bring up. The root is given as a
// function, so it is built when its test runs and not when the table is set up.
struct FailedStep {
    const char* what;
    std::string (*stage)(); // makes a system root on which the lookups fail
    std::string kvnMessage;
    std::string supportMessage;
};

// gtest finds this overload through the namespace of FailedStep and prints the name instead of the
// struct's raw bytes.
void PrintTo(const FailedStep& step, std::ostream* out) {
    *out << step.what;
}

// A file where the folders should be: the lookup cannot make them.
std::string rootWithFilesInTheWay() {
    std::string root = freshFolder("blocked");
    writeFile(root + "/Applications", "");
    writeFile(root + "/Library", "");
    return root;
}

// A root deep enough that the folders' paths do not fit 1024 bytes.
std::string rootTooDeepForThePathBuffer() {
    std::string root = freshFolder("deep");
    // Parts of 200 letters stay below the usual limit of 255 bytes for one name, so only the whole
    // path is too long. Each round adds 201 bytes, which ends the loop between 1024 and 1224,
    // still short enough for Linux to create the folders.
    while (root.size() < 1024) {
        root += "/" + std::string(200, 'd');
    }
    makeFolders(root);
    return root;
}

std::string rootWithANameThatIsNotUtf8() {
    std::string root = freshFolder("latin1") + "/caf\xe9";
    makeFolders(root);
    return root;
}

const std::string kNotAFolder = std::to_string(ENOTDIR);
const std::string kTooLong = std::to_string(ENAMETOOLONG);

class FailingLookups : public WellKnownFolders, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(FailingLookups, AnswerFalseLeaveTheOutputAndLogAsEachFunctionDoes) {
    const FailedStep& step = GetParam();
    stageRoot(step.stage());
    std::string support = "before";
    std::string trq = "before";
    std::string kvn = "before";
    std::string applications = "before";
    // Two watches split the log. The first two lookups must fail without a word, while the two
    // after the second watch must log, so a call moved across that line would change what is
    // tested.
    const LogWatch silent;
    EXPECT_FALSE(utilGetTRQPath(trq));
    EXPECT_FALSE(utilGetApplicationsPath(applications));
    EXPECT_EQ(silent.newText(), "");
    const LogWatch log;
    EXPECT_FALSE(utilGetSystemApplicationSupportFolderPath(support));
    EXPECT_FALSE(utilGetKVNInstallPath(kvn));
    for (const std::string* output : {&support, &trq, &kvn, &applications}) {
        EXPECT_EQ(*output, "before");
    }
    EXPECT_TRUE(log.has("FATAL", step.kvnMessage)) << log.newText();
    EXPECT_TRUE(log.has("WARN", step.supportMessage)) << log.newText();
}

// The rows fail at different steps: making the folder, fitting the path into its buffer, and
// turning its bytes into text. The last has no error code to report. The lambda makes the first
// field part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingLookups,
    ::testing::Values(
        FailedStep{"lookup", rootWithFilesInTheWay,
                   "Error creating Application-Utilities install path for Tamis, Error Code: " +
                       kNotAFolder,
                   "Error finding system Application Support folder, Error Code: " + kNotAFolder},
        FailedStep{"conversion", rootTooDeepForThePathBuffer,
                   "Error in converting path into POSIX-style pathname, Error Code: " + kTooLong,
                   "Error in converting path into POSIX-style pathname, Error Code: " + kTooLong},
        FailedStep{"string", rootWithANameThatIsNotUtf8,
                   "Error converting Application-Utilities path as C string to string",
                   "Error converting system Application Support path as C string to string"}),
    [](const ::testing::TestParamInfo<FailedStep>& step) { return std::string(step.param.what); });

} // namespace
