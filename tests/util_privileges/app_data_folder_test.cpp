#include "util_files/tamis_log.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_privileges.h>

#include "platform/locations/make_folder_in_home.h"
#include "platform/users/user_ids.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

// HOME points at a folder of the test's own while one of these lives. The
// process log is opened before, so it stays where it was.
class AppDataFolderTest : public ::testing::Test {
protected:
    void useHome(const std::string& home) { ::setenv("HOME", home.c_str(), 1); }
    void TearDown() override { ::setenv("HOME", sandbox().home.c_str(), 1); }

    const TamisLog log;
};

// lstat does not follow a final link, so a link to a folder gives false here.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

TEST_F(AppDataFolderTest, IsMadeInTheEffectiveUsersHome) {
    const std::string home = freshFolder("home");
    // The slash at the end of HOME must not show up doubled in the answer, which is compared with
    // a path built from home alone.
    useHome(home + "/");
    std::string path = "old";

    ASSERT_TRUE(utilGetUserAppDataFolder(path));

    EXPECT_EQ(path, home + "/Library/Application Support");
    EXPECT_TRUE(isFolder(path));
    EXPECT_FALSE(log.hasUtilLines());
    // The second call finds the folder in place and must leave its content alone.
    writeFile(path + "/kept", "");
    std::string again;
    ASSERT_TRUE(utilGetUserAppDataFolder(again));
    EXPECT_EQ(again, path);
    EXPECT_TRUE(exists(path + "/kept"));
}

TEST_F(AppDataFolderTest, AnswersForTheEffectiveUserNotTheConsoleUser) {
    namespace seam = nimbal::platform::test_seam;
    const std::string home = freshFolder("home");
    useHome(home);
    seam::pretendConsoleUser(65534);
    std::string path;
    // The result is held back until the pretended console user has been reset, because a failed
    // ASSERT would otherwise leave that user in force for later tests.
    const bool found = utilGetUserAppDataFolder(path);
    seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
    ASSERT_TRUE(found);
    EXPECT_EQ(path, home + "/Library/Application Support");
}

TEST_F(AppDataFolderTest, AFolderThatCannotBeMadeIsAWarning) {
    const std::string home = freshFolder("home");
    makeFolders(home + "/elsewhere");
    writeFile(home + "/file", "");
    struct Case {
        std::string home;
        int error;
    };
    // Library standing as a file; Library as a link, which is never followed.
    const std::string linked = freshFolder("linked");
    ASSERT_EQ(::symlink((home + "/elsewhere").c_str(), (linked + "/Library").c_str()), 0);
    const std::string fileInPlace = freshFolder("file");
    writeFile(fileInPlace + "/Library", "");
    // In the third case the home itself is a file, so not even Library can be made below it.
    for (const Case& c :
         {Case{fileInPlace, ENOTDIR}, Case{linked, ENOTDIR}, Case{home + "/file", ENOTDIR}}) {
        // A watch for each case keeps a warning logged by an earlier one from counting for this
        // one.
        const TamisLog watch;
        useHome(c.home);
        std::string path = "kept";
        EXPECT_FALSE(utilGetUserAppDataFolder(path)) << c.home;
        EXPECT_EQ(path, "kept");
        EXPECT_TRUE(watch.has("WARN", "Failed in finding location information  in "
                                      "utilGetUserAppDataFolder error:" +
                                          std::to_string(c.error)))
            << c.home;
    }
    // Had the Library link been followed, Application Support would have been made in the folder
    // it leads to.
    EXPECT_FALSE(exists(home + "/elsewhere/Application Support"));
}

// What the home's owner may put in the place of a folder that root has just
// made in the home, before root hands the folder over.
struct Swap {
    const char* what;
    // Gets the open parent folder and the entry's name, which is what renameat, linkat and
    // symlinkat work with.
    void (*put)(int parent, const char* name);
};

// The hook passes on only a folder and a name, so the target of the swap reaches the put functions
// through this shared string.
std::string& swapTarget() {
    static std::string target;
    return target;
}

// Returns a reference to a function pointer, so that a test can assign to the call. It starts out
// null, and swapLibrary calls it unchecked, so it must be set before the hook is installed.
void (*&librarySwap())(int, const char*) {
    static void (*swap)(int, const char*) = nullptr;
    return swap;
}

// The swap is made for the Library folder only.
void swapLibrary(int parent, const char* name) {
    if (std::string(name) == "Library") {
        librarySwap()(parent, name);
    }
}

void moveAside(int parent, const char* name) {
    // linkat and symlinkat refuse a name that is taken, so the new folder has to give up its name
    // first.
    ASSERT_EQ(::renameat(parent, name, parent, "moved aside"), 0);
}

void putHardLink(int parent, const char* name) {
    moveAside(parent, name);
    ASSERT_EQ(::linkat(AT_FDCWD, swapTarget().c_str(), parent, name, 0), 0);
}

void putSymbolicLink(int parent, const char* name) {
    moveAside(parent, name);
    ASSERT_EQ(::symlinkat(swapTarget().c_str(), parent, name), 0);
}

void putRootsFolder(int parent, const char* name) {
    moveAside(parent, name);
    ASSERT_EQ(::renameat(AT_FDCWD, swapTarget().c_str(), parent, name), 0);
}

// Asks with lstat for the owner of the entry itself, so a link is not followed to its target.
uid_t ownerOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

TEST_F(AppDataFolderTest, RootHandsTheFoldersItMakesToTheHomesOwner) {
    NIMBAL_REQUIRE_ROOT();
    const std::string home = freshFolder("home");
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    useHome(home);
    std::string path;
    ASSERT_TRUE(utilGetUserAppDataFolder(path));
    // Library is only made on the way to the answer, but it has to change hands just like the
    // folder that is returned.
    for (const std::string& made : {home + "/Library", path}) {
        EXPECT_EQ(ownerOf(made), 65534U) << made;
    }
}

TEST_F(AppDataFolderTest, RootHandsOverNothingPutInPlaceOfAFolderItMade) {
    NIMBAL_REQUIRE_ROOT();
    namespace seam = nimbal::platform::test_seam;
    for (const Swap& swap : {Swap{"a hard link to root's file", putHardLink},
                             Swap{"a link to root's folder", putSymbolicLink},
                             Swap{"a folder of root's holding a file", putRootsFolder}}) {
        SCOPED_TRACE(swap.what);
        const std::string home = freshFolder("home");
        const std::string victims = freshFolder("victims");
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
        writeFile(victims + "/file", "");
        makeFolders(victims + "/folder");
        writeFile(victims + "/folder/inside", "");
        // A folder cannot be hard linked, so that swap gets a file as its target. The other two
        // get a folder that holds a file.
        swapTarget() = victims + (swap.put == putHardLink ? "/file" : "/folder");
        useHome(home);
        librarySwap() = swap.put;
        // The hook runs after a folder was made and before it is handed over, so the swap falls
        // between those two steps. It is removed right after the call, before any assertion on the
        // result.
        seam::afterMakingFolderInHome(swapLibrary);
        std::string path = "kept";
        const bool found = utilGetUserAppDataFolder(path);
        seam::afterMakingFolderInHome(nullptr);

        // The rename has moved the target into the home, so its owner is read there and not at
        // swapTarget. This case leaves the call's answer unchecked. In the other two Library is no
        // longer a folder itself, so the call must fail and the target must stay root's.
        if (swap.put == putRootsFolder) {
            // Root's folder is used where it stands but stays root's.
            EXPECT_EQ(ownerOf(home + "/Library"), 0U);
            EXPECT_EQ(ownerOf(home + "/Library/inside"), 0U);
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(path, "kept");
            EXPECT_EQ(ownerOf(swapTarget()), 0U);
        }
    }
}

TEST_F(AppDataFolderTest, APathTooLongForItsCallersIsAWarning) {
    std::string home = freshFolder("home");
    // Each round adds 41 bytes, so home ends between 1000 and 1040. The 28 bytes of
    // /Library/Application Support then bring the path to at least 1028, past 1024, although home
    // itself can still be created.
    while (home.size() < 1000) {
        home += "/" + std::string(40, 'd');
    }
    makeFolders(home);
    useHome(home);
    std::string path = "kept";
    EXPECT_FALSE(utilGetUserAppDataFolder(path));
    EXPECT_EQ(path, "kept");
    EXPECT_TRUE(log.has("WARN", "Failed in path conversion in utilGetUserAppDataFolder error:" +
                                    std::to_string(ENAMETOOLONG)));
}

TEST_F(AppDataFolderTest, AHomeThatIsNotUtf8HasNoTextForm) {
    // The e9 at the end lacks the bytes that should follow it in UTF-8. The folder can be made all
    // the same, since Linux file names are plain bytes, and the failure comes when the path is
    // turned into text.
    const std::string home = freshFolder("home") + "/caf\xe9";
    makeFolders(home);
    useHome(home);
    std::string path = "kept";
    EXPECT_FALSE(utilGetUserAppDataFolder(path));
    EXPECT_EQ(path, "kept");
    EXPECT_TRUE(log.has("WARN", "Error in allocating memory in utilGetUserAppDataFolder"));
}

} // namespace
} // namespace nimbal::test
