#include "support/files.h"
#include "support/test_environment.h"
#include "util_files/tamis_log.h"
#include "util_files/unprivileged_scope.h"

#include "platform/base/unique_fd.h"
#include "platform/files/file_tree.h"

#include <NimbalBridge/util_files.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::platform::UniqueFd;
using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::TamisLog;
using nimbal::test::UnprivilegedScope;
using nimbal::test::writeFile;

void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// A tree to remove, and beside it what its links lead to, which must survive.
class DeleteTest : public ::testing::Test {
protected:
    // The links lead to a folder, a file, a missing target and outside itself, at different
    // depths, so following a live one would reach files that expectOutsideIntact reads.
    void SetUp() override {
        makeFolders(outside + "/folder");
        writeFile(outside + "/folder/keep", "keep");
        writeFile(outside + "/file", "keep");
        makeFolders(tree + "/a/b/c");
        writeFile(tree + "/a/b/c/deep", "x");
        writeFile(tree + "/.hidden", "x");
        link(outside + "/folder", tree + "/a/to-folder");
        link(outside + "/file", tree + "/a/b/to-file");
        link(outside + "/missing", tree + "/dangling");
        link(outside, tree + "/a/b/c/to-outside");
    }

    void expectOutsideIntact() const {
        EXPECT_EQ(nimbal::test::readFile(outside + "/folder/keep"), "keep");
        EXPECT_EQ(nimbal::test::readFile(outside + "/file"), "keep");
    }

    const std::string dir = freshFolder("delete");
    const std::string tree = dir + "/tree";
    const std::string outside = dir + "/outside";
};

TEST_F(DeleteTest, DeleteFolderRemovesTheTreeAndOnlyTheLinksInIt) {
    const TamisLog log;
    EXPECT_TRUE(utilDeleteFolder(tree, false, false));
    EXPECT_FALSE(exists(tree));
    expectOutsideIntact();
    EXPECT_FALSE(log.hasUtilLines());
}

TEST_F(DeleteTest, DeleteFolderRemovesAFileOrALinkItself) {
    link(outside + "/folder", dir + "/link-to-folder");
    link(outside + "/missing", dir + "/dangling");
    for (const std::string& path :
         {outside + "/file", dir + "/link-to-folder", dir + "/dangling"}) {
        EXPECT_TRUE(utilDeleteFolder(path, true, true)) << path;
        EXPECT_FALSE(exists(path)) << path;
    }
    // expectOutsideIntact would fail here, since outside/file was removed on purpose; only what
    // the folder link led to must remain.
    EXPECT_EQ(nimbal::test::readFile(outside + "/folder/keep"), "keep");
}

// With a trailing slash the path still names the link, not where it leads.
TEST_F(DeleteTest, DeleteFolderOfALinkWithATrailingSlashRemovesTheLink) {
    link(outside + "/folder", dir + "/link");
    // Resolved by the system, link/ would mean outside/folder, whose file keep would then be lost.
    EXPECT_TRUE(utilDeleteFolder(dir + "/link/", false, false));
    EXPECT_FALSE(exists(dir + "/link"));
    expectOutsideIntact();
}

TEST_F(DeleteTest, DeleteFolderRemovesADeepTree) {
    std::string deep = tree;
    for (int level = 0; level < 600; ++level) {
        deep += "/d";
    }
    makeFolders(deep);
    writeFile(deep + "/leaf", "x");
    link(outside, deep + "/to-outside");
    EXPECT_TRUE(utilDeleteFolder(tree, false, false));
    EXPECT_FALSE(exists(tree));
    expectOutsideIntact();
}

// Makes a chain of `levels` folders named d below `top`, with a file at the
// bottom. No single path could name its end, so each folder is made from an
// open descriptor of the one above.
void makeChain(const std::string& top, int levels) {
    UniqueFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder) << top;
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(folder.get(), "d", 0755), 0) << "level " << level;
        folder = UniqueFd(::openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder) << "level " << level;
    }
    const UniqueFd leaf(::openat(folder.get(), "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(leaf);
}

// The removal holds one open folder per level, so the soft limit of open
// descriptors is raised to `wanted`, within the hard limit, while this lives.
class DescriptorAllowance {
public:
    explicit DescriptorAllowance(rlim_t wanted) {
        granted_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        if (granted_ && saved_.rlim_cur < wanted) {
            rlimit raised = saved_;
            raised.rlim_cur = wanted;
            // A wish above the hard limit is turned down without a system call; with a hard limit
            // of 4096 the 4256 asked for below is not granted.
            granted_ = wanted <= saved_.rlim_max && ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
    }
    // A copy would put the old limit back while the first object still needs the raised one.
    DescriptorAllowance(const DescriptorAllowance&) = delete;
    DescriptorAllowance& operator=(const DescriptorAllowance&) = delete;
    ~DescriptorAllowance() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }

    bool granted() const { return granted_; }

private:
    rlimit saved_{};
    bool granted_ = false;
};

// Far longer than any path may be: the removal keeps one path for the whole
// walk, not one per level.
TEST_F(DeleteTest, DeleteFolderRemovesAChainOfThousandsOfFolders) {
    constexpr int kLevels = 4000;
    // One descriptor for each of the 4000 levels, plus 256 for those the process holds otherwise:
    // 4256. The names alone make 8000 characters, above the 4096 that Linux allows in a path.
    const DescriptorAllowance allowance(kLevels + 256);
    if (!allowance.granted()) {
        GTEST_SKIP() << "needs " << kLevels + 256 << " open descriptors";
    }
    const std::string chain = dir + "/chain";
    makeFolders(chain);
    // An ASSERT inside makeChain only leaves makeChain, so this wrapper stops the test when the
    // chain is incomplete.
    ASSERT_NO_FATAL_FAILURE(makeChain(chain, kLevels));
    const TamisLog log;
    EXPECT_TRUE(utilDeleteFolder(chain, false, false));
    EXPECT_FALSE(exists(chain));
    EXPECT_FALSE(log.hasUtilLines());
}

// What the swap below needs: the link's target, and where the folder it
// replaces is moved out of the way.
struct Swap {
    std::string linkTarget;
    std::string aside;
};

// Holds the paths for the hook, which gets only the path being opened and has no captures. A test
// must fill it before it installs the hook.
Swap& swap() {
    static Swap instance;
    return instance;
}

// Moves the real folder to aside and puts a link in its place. Paths that do not end in /inner are
// left alone, as the hook may also run for other folders. If it ran again for the same path,
// renaming the link onto the folder at aside would fail and nothing more would change.
void swapInnerFolderForLink(const std::string& path) {
    const std::string tail = "/inner";
    // Checked first: for a path shorter than the 6 characters of /inner the subtraction below
    // would wrap round.
    if (path.size() > tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0 &&
        ::rename(path.c_str(), swap().aside.c_str()) == 0) {
        (void)::symlink(swap().linkTarget.c_str(), path.c_str());
    }
}

// A folder of the tree is swapped for a link to the outside in the moment
// between the removal's look at it and its opening: the removal takes the
// link and never what it leads to.
TEST_F(DeleteTest, DeleteFolderIsNotLedOutsideByAFolderSwappedForALink) {
    makeFolders(tree + "/swapped/inner");
    writeFile(tree + "/swapped/inner/file", "x");
    swap() = {outside + "/folder", dir + "/aside"};
    // Installed just before the call and cleared right after it, ahead of the checks, so that no
    // other removal runs the hook.
    nimbal::platform::test_seam::beforeOpeningFolder(&swapInnerFolderForLink);
    const bool removed = utilDeleteFolder(tree + "/swapped", false, false);
    nimbal::platform::test_seam::beforeOpeningFolder(nullptr);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(exists(tree + "/swapped"));
    // Shows that the swap took place; without it the other checks would pass even if the hook
    // never ran.
    EXPECT_TRUE(exists(dir + "/aside/file"));
    expectOutsideIntact();
}

TEST_F(DeleteTest, DeleteFolderOfNothingFailsWithANote) {
    {
        const TamisLog log;
        EXPECT_TRUE(utilDeleteFolder("", false, false));
        EXPECT_FALSE(log.hasUtilLines());
    }
    const TamisLog log;
    const std::string missing = dir + "/missing";
    EXPECT_FALSE(utilDeleteFolder(missing, false, false));
    EXPECT_TRUE(log.has("INFO", "NOTE Could not remove existing backup path. Error " + missing +
                                    ": No such file or directory."));
}

TEST_F(DeleteTest, DeleteFolderRefusesNamesThatAreNoEntry) {
    // These end in a dot name, even behind a slash, and so name a folder already known by another
    // entry; tree/a/.. would otherwise remove tree.
    for (const std::string& path : {tree + "/.", tree + "/a/..", tree + "/a/b/./"}) {
        EXPECT_FALSE(utilDeleteFolder(path, false, false)) << path;
    }
    EXPECT_TRUE(exists(tree + "/a/b/c/deep"));
}

// What cannot go stays; the rest of the tree still goes.
TEST_F(DeleteTest, DeleteFolderRemovesWhatItCanAndNamesWhatItCouldNot) {
    makeFolders(tree + "/locked");
    writeFile(tree + "/locked/stuck", "x");
    UnprivilegedScope::handOver(dir);
    // 0555 lets the folder be listed and entered but keeps its entries from being removed, so
    // stuck stays and locked cannot be emptied.
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
    bool removed = true;
    const TamisLog log;
    {
        const UnprivilegedScope unprivileged;
        removed = utilDeleteFolder(tree, false, false);
    }
    ::chmod((tree + "/locked").c_str(), 0755);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(exists(tree + "/locked/stuck"));
    EXPECT_FALSE(exists(tree + "/a"));
    EXPECT_FALSE(exists(tree + "/.hidden"));
    expectOutsideIntact();
    // The note names the file that could not go, not locked or tree, which stay only because of
    // it.
    EXPECT_TRUE(log.has("INFO", "NOTE Could not remove existing backup path. Error " + tree +
                                    "/locked/stuck: Permission denied."));
}

// Removing an entry takes write and search access to its folder, not read.
TEST_F(DeleteTest, DeleteFolderTakesItemsOutOfAFolderThatCannotBeListed) {
    const std::string unlisted = dir + "/unlisted";
    makeFolders(unlisted + "/folder/inner");
    writeFile(unlisted + "/file", "x");
    UnprivilegedScope::handOver(dir);
    ASSERT_EQ(::chmod(unlisted.c_str(), 0333), 0);
    bool removedFolder = false;
    bool removedFile = false;
    {
        const UnprivilegedScope unprivileged;
        // Both calls must work from the name alone, since 0333 lets entries be reached and removed
        // but not listed. The folder inside keeps its own mode and can be emptied as usual.
        removedFolder = utilDeleteFolder(unlisted + "/folder", false, false);
        removedFile = utilDeleteFolder(unlisted + "/file", false, false);
    }
    ::chmod(unlisted.c_str(), 0755);
    EXPECT_TRUE(removedFolder);
    EXPECT_TRUE(removedFile);
    EXPECT_FALSE(exists(unlisted + "/folder"));
    EXPECT_FALSE(exists(unlisted + "/file"));
}

TEST_F(DeleteTest, DeleteFolderIfEmptyRemovesOnlyAnEmptyFolder) {
    const std::string empty = dir + "/empty";
    makeFolders(empty);
    const TamisLog log;
    EXPECT_TRUE(utilDeleteFolderIfEmpty(""));
    EXPECT_TRUE(utilDeleteFolderIfEmpty(empty));
    EXPECT_FALSE(exists(empty));
    EXPECT_FALSE(log.hasUtilLines());
}

TEST_F(DeleteTest, DeleteFolderIfEmptyRemovesALinkToAnEmptyFolderAsALink) {
    makeFolders(outside + "/empty");
    link(outside + "/empty", dir + "/link");
    EXPECT_TRUE(utilDeleteFolderIfEmpty(dir + "/link"));
    EXPECT_FALSE(exists(dir + "/link"));
    EXPECT_TRUE(exists(outside + "/empty"));
}

TEST_F(DeleteTest, DeleteFolderIfEmptyExplainsWhyItLeftSomethingInPlace) {
    makeFolders(dir + "/hidden-only");
    writeFile(dir + "/hidden-only/.DS_Store", "");
    const struct {
        std::string path;
        const char* level;
        std::string message;
    } cases[] = {
        {dir + "/missing", "WARN", "utilDeleteFolderIfEmpty.Not a directory: " + dir + "/missing."},
        {outside + "/file", "WARN",
         "utilDeleteFolderIfEmpty.Not a directory: " + outside + "/file."},
        {tree + "/dangling", "WARN",
         "utilDeleteFolderIfEmpty.Not a directory: " + tree + "/dangling."},
        {dir + "/hidden-only", "INFO",
         "utilDeleteFolderIfEmpty.Files exist at path. " + dir + "/hidden-only."},
    };
    for (const auto& c : cases) {
        const TamisLog log;
        EXPECT_FALSE(utilDeleteFolderIfEmpty(c.path)) << c.path;
        EXPECT_TRUE(log.has(c.level, c.message)) << c.message;
        // The missing path is exempt; the dangling link must still be there, so exists has to
        // report the link itself and not its target.
        EXPECT_TRUE(exists(c.path) || c.path == dir + "/missing") << c.path;
    }
}

// A folder that cannot be listed counts as empty; its removal then refuses
// to take what it holds.
TEST_F(DeleteTest, DeleteFolderIfEmptyNeverRemovesContentsItCouldNotSee) {
    const std::string unlisted = dir + "/unlisted";
    makeFolders(unlisted);
    writeFile(unlisted + "/unseen", "x");
    UnprivilegedScope::handOver(dir);
    ASSERT_EQ(::chmod(unlisted.c_str(), 0333), 0);
    bool removed = true;
    const TamisLog log;
    {
        const UnprivilegedScope unprivileged;
        removed = utilDeleteFolderIfEmpty(unlisted);
    }
    ::chmod(unlisted.c_str(), 0755);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(exists(unlisted + "/unseen"));
    // This text comes from the failed removal, not from the look for contents, which would say
    // that files exist at the path.
    EXPECT_TRUE(log.has("WARN", "utilDeleteFolderIfEmpty.Could not remove path:" + unlisted +
                                    " Error:" + unlisted + ": Directory not empty."));
}

TEST_F(DeleteTest, DeleteFileRemovesFilesAndLinksToFilesOnly) {
    const TamisLog log;
    EXPECT_TRUE(utilDeleteFileIfExitsAtPath(tree + "/a/b/to-file", false));
    EXPECT_FALSE(exists(tree + "/a/b/to-file"));
    EXPECT_TRUE(utilDeleteFileIfExitsAtPath(tree + "/.hidden", false));
    EXPECT_FALSE(exists(tree + "/.hidden"));
    // A folder, a link to a folder and a link to nothing are not files: the call leaves them and
    // still returns true, so true does not mean that the path is gone.
    for (const std::string& kept : {tree + "/a", tree + "/a/to-folder", tree + "/dangling"}) {
        EXPECT_TRUE(utilDeleteFileIfExitsAtPath(kept, true)) << kept;
        EXPECT_TRUE(exists(kept)) << kept;
    }
    EXPECT_TRUE(utilDeleteFileIfExitsAtPath(dir + "/missing", false));
    expectOutsideIntact();
    EXPECT_FALSE(log.hasUtilLines());
}

TEST_F(DeleteTest, DeleteFileFailureIsFatal) {
    const std::string locked = dir + "/locked";
    makeFolders(locked);
    writeFile(locked + "/file", "x");
    UnprivilegedScope::handOver(dir);
    // Removing an entry needs write access to its folder; the file's own bits do not matter.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    bool removed = true;
    const TamisLog log;
    {
        const UnprivilegedScope unprivileged;
        removed = utilDeleteFileIfExitsAtPath(locked + "/file", false);
    }
    ::chmod(locked.c_str(), 0755);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(exists(locked + "/file"));
    EXPECT_TRUE(log.has("FATAL", "Error in utilDeleteFileIfExitsAtPath " + locked +
                                     "/file. error " + locked + "/file: Permission denied"));
}

} // namespace
