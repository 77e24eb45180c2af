// Root at work on paths through folders that everybody may write, as
// installers stage their downloads in /tmp: a link that another user plants
// there must never turn root's work against a folder of a third user's or of
// root's (the rule of platform/paths/safe_path.h), while root's own links there and
// a user's own links in their home keep working.
#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>
#include <NimbalBridge/util_folder_listing.h>
#include <NimbalBridge/util_links.h>
#include <NimbalBridge/util_process.h>
#include <NimbalBridge/zuda_helpers.h>

#include <cstdint>

#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

constexpr uid_t kNobody = 65534;

// One command as the tool runs it, on the folder `through` names; and what
// shows that it did its work on the folder it reached, `target`.
struct Command {
    const char* name;
    std::function<bool(const std::string& through, const std::string& base)> run;
    std::function<bool(const std::string& target)> worked;
};

struct stat entryOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

const Command kCommands[] = {
    {"chown",
     [](const std::string& through, const std::string&) { return utilChown(through + "/Payload"); },
     [](const std::string& target) { return entryOf(target + "/Payload/file").st_uid == 0; }},
    {"copy",
     [](const std::string& through, const std::string& base) {
         return utilCopySrcFileToDstFolder(base + "/staged/x.txt", through, false);
     },
     [](const std::string& target) { return readFile(target + "/x.txt") == "new"; }},
    {"restore",
     [](const std::string& through, const std::string& base) {
         return utilRestoreFolder(base + "/staged/Payload", through + "/Payload");
     },
     [](const std::string& target) { return exists(target + "/Payload/staged"); }},
    {"backup",
     [](const std::string& through, const std::string&) {
         std::string backup;
         return utilBackupFolderIfExits(through + "/Payload", backup, false);
     },
     [](const std::string& target) { return !exists(target + "/Payload"); }},
    {"link",
     [](const std::string& through, const std::string&) {
         return utilCreateSymlinkFromPathToPath("/opt/Foo", through + "/Payload.app");
     },
     [](const std::string& target) { return S_ISLNK(entryOf(target + "/Payload").st_mode); }},
    {"recursive delete",
     [](const std::string& through, const std::string&) {
         return utilDeleteFolder(through + "/Payload", false, false);
     },
     [](const std::string& target) { return !exists(target + "/Payload"); }},
    {"file deletion",
     [](const std::string& through, const std::string&) {
         return utilDeleteFileIfExitsAtPath(through + "/x.txt", false);
     },
     [](const std::string& target) { return !exists(target + "/x.txt"); }},
    {"file write",
     [](const std::string& through, const std::string&) {
         return utilCreateFileWithData("new", 3, through + "/x.txt");
     },
     [](const std::string& target) { return readFile(target + "/x.txt") == "new"; }},
    {"rename",
     [](const std::string& through, const std::string&) {
         return utilRenamePathToPath(through + "/x.txt", through + "/y.txt");
     },
     [](const std::string& target) { return exists(target + "/y.txt"); }},
    {"folder creation",
     [](const std::string& through, const std::string&) {
         return utilCreateDirectoryPathWithAttributes((through + "/New/Deeper").c_str(), 0, 0,
                                                      0755);
     },
     [](const std::string& target) { return S_ISDIR(entryOf(target + "/New/Deeper").st_mode); }},
};

// The lookups and the zuda file helpers, which resolve the path as the
// commands do: behind a refused link there is nothing to find or change.
const Command kLookups[] = {
    {"existence",
     [](const std::string& through, const std::string&) {
         return utilPathExists(through + "/x.txt");
     },
     nullptr},
    {"file existence",
     [](const std::string& through, const std::string&) {
         return utilFileExitsAtPath(through + "/x.txt");
     },
     nullptr},
    {"folder existence",
     [](const std::string& through, const std::string&) {
         return utilFolderExitsAtPath(through + "/Payload");
     },
     nullptr},
    {"folder permission",
     [](const std::string& through, const std::string&) {
         return utilFolderHasPermission(through, PERMISSION_WRITE);
     },
     nullptr},
    {"subfolder list",
     [](const std::string& through, const std::string&) {
         std::vector<std::string> names;
         return utilGetSubFolderList(through, names) &&
                names == std::vector<std::string>{"Payload"};
     },
     nullptr},
    {"launch",
     [](const std::string& through, const std::string&) {
         return utilCreateProcess(through + "/tool", {}, false, nullptr);
     },
     nullptr},
    {"zuda folder creation",
     [](const std::string& through, const std::string&) {
         return zuda::createDirectoryPath(through + "/Made");
     },
     nullptr},
    {"zuda rename",
     [](const std::string& through, const std::string&) {
         return zuda::renamePathToPath(through + "/x.txt", through + "/y.txt");
     },
     nullptr},
    {"zuda copy",
     [](const std::string& through, const std::string& base) {
         return zuda::copyContentOfFileToFile(base + "/staged/x.txt", through + "/x.txt");
     },
     nullptr},
    {"zuda size",
     [](const std::string& through, const std::string&) {
         std::int64_t size = 0;
         return zuda::getFileSize(through + "/x.txt", size);
     },
     nullptr},
};

enum class Victim { RootOnly, UsersFolder };

// Who made the link, where it stands and what it leads to; refused or not.
struct Row {
    const char* name;
    uid_t planter; // kUser stands for the test-made user
    bool inShared; // in the sticky world-writable folder, else in the user's home
    Victim victim;
    bool refused;
};

constexpr uid_t kUser = static_cast<uid_t>(-2);

const Row kRows[] = {
    {"nobody's link in the shared folder to a root-only folder", kNobody, true, Victim::RootOnly,
     true},
    {"nobody's link in the shared folder to the user's folder", kNobody, true, Victim::UsersFolder,
     true},
    {"the user's link in the shared folder to a root-only folder", kUser, true, Victim::RootOnly,
     true},
    {"the user's link in the shared folder to the user's own folder", kUser, true,
     Victim::UsersFolder, true},
    {"root's own link in the shared folder", 0, true, Victim::RootOnly, false},
    {"the user's own link in their home to their own folder", kUser, false, Victim::UsersFolder,
     false},
};

// For each row and command, a fresh layout:
//   shared/        root's, 01777, as /tmp; the link is planted here
//   home/          the user's, with own/ (the user's folder) and the links
//                  the user makes there
//   rootOnly/      root's, 0700, a stand-in for /etc/cron.d
//   staged/        root's: what copy and restore put in place
// Each target folder holds Payload/ (with a file) and x.txt, its owner's.
class SharedFolderLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        const std::string name = TestAccounts::name("sh");
        ASSERT_TRUE(accounts.addUser(name));
        const struct passwd* entry = ::getpwnam(name.c_str());
        ASSERT_NE(entry, nullptr);
        user = entry->pw_uid;
    }

    std::string layout(const Row& row) {
        std::string base = freshFolder("shared-links");
        makeFolders(base + "/shared");
        EXPECT_EQ(::chmod((base + "/shared").c_str(), 01777), 0);
        fill(base + "/home/own", user);
        giveTo(base + "/home", user);
        fill(base + "/rootOnly", 0);
        EXPECT_EQ(::chmod((base + "/rootOnly").c_str(), 0700), 0);
        makeFolders(base + "/staged/Payload");
        writeFile(base + "/staged/Payload/staged", "");
        writeFile(base + "/staged/x.txt", "new");
        const std::string target =
            base + (row.victim == Victim::RootOnly ? "/rootOnly" : "/home/own");
        const std::string link = base + (row.inShared ? "/shared/stage" : "/home/stage");
        EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        giveTo(link, row.planter == kUser ? user : row.planter);
        targetFolder = target;
        return base;
    }

    void fill(const std::string& folder, uid_t owner) const {
        makeFolders(folder + "/Payload");
        writeFile(folder + "/Payload/file", "old");
        writeFile(folder + "/x.txt", "old");
        writeFile(folder + "/tool", "#!/bin/sh\nexit 0\n");
        EXPECT_EQ(::chmod((folder + "/tool").c_str(), 0755), 0);
        for (const char* item : {"", "/Payload", "/Payload/file", "/x.txt", "/tool"}) {
            giveTo(folder + item, owner);
        }
    }

    static void giveTo(const std::string& path, uid_t owner) {
        EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }

    TestAccounts accounts;
    uid_t user = 0;
    std::string targetFolder;
};

TEST_F(SharedFolderLinksTest, OthersLinksAreRefusedAndOwnLinksWork) {
    for (const Row& row : kRows) {
        for (const Command& command : kCommands) {
            SCOPED_TRACE(std::string(command.name) + " through " + row.name);
            const std::string base = layout(row);
            const std::string through = base + (row.inShared ? "/shared/stage" : "/home/stage");
            const auto before = treeManifest(targetFolder);

            const bool done = command.run(through, base);

            if (row.refused) {
                EXPECT_FALSE(done);
                EXPECT_EQ(treeManifest(targetFolder), before);
            } else {
                EXPECT_TRUE(done);
                EXPECT_TRUE(command.worked(targetFolder));
            }
        }
    }
}

TEST_F(SharedFolderLinksTest, LookupsFindNothingBehindOthersLinks) {
    for (const Row& row : kRows) {
        for (const Command& lookup : kLookups) {
            SCOPED_TRACE(std::string(lookup.name) + " through " + row.name);
            const std::string base = layout(row);
            const std::string through = base + (row.inShared ? "/shared/stage" : "/home/stage");
            const auto before = treeManifest(targetFolder);

            EXPECT_EQ(lookup.run(through, base), !row.refused);

            if (row.refused) {
                EXPECT_EQ(treeManifest(targetFolder), before);
            }
        }
    }
}

} // namespace
} // namespace nimbal::test
