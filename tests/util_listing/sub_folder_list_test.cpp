/*
 * Checks utilGetSubFolderList against real folders on disk: which entries it appends, in what
 * order, and what it leaves alone when it answers false. The mixed folder from
 * folderWithMixedEntries feeds four of the five tests. listingOrder reads that folder with
 * readdir, so the expected order comes from the file system and is not assumed to be sorted. The
 * unreadable folder is tried in a child process, since root could list it whatever its mode.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_locations/child_as_other_user.h"

#include <NimbalBridge/util_folder_listing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::answerOfChild;
using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::writeFile;

// The entry names in the order the folder lists them.
std::vector<std::string> listingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list: the loop then starts with a null entry,
    // and readdir is not called on a null stream.
    for (const dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr; entry != nullptr;
         entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return names;
}

// A holds a subfolder of its own, c is a file, d a link to a folder,
// e a dangling link and f a link to a file.
std::string folderWithMixedEntries() {
    std::string folder = freshFolder("listing");
    makeFolders(folder + "/A/inner");
    makeFolders(folder + "/B");
    makeFolders(folder + "/.hidden");
    writeFile(folder + "/c", "");
    // The target is made beside the folder, so it does not turn up as an entry of its own. The
    // link text ../listing-target is resolved from the folder that holds the link.
    makeFolders(folder + "/../listing-target");
    EXPECT_EQ(::symlink("../listing-target", (folder + "/d").c_str()), 0);
    EXPECT_EQ(::symlink("missing", (folder + "/e").c_str()), 0);
    EXPECT_EQ(::symlink("c", (folder + "/f").c_str()), 0);
    return folder;
}

TEST(SubFolderList, AppendsTheNamesOfTopLevelFoldersAndLinksToFolders) {
    const std::string folder = folderWithMixedEntries();
    // Names already in the vector make a call that cleared it, or inserted at the front, fail the
    // comparison.
    std::vector<std::string> names{"kept", "in front"};
    ASSERT_TRUE(utilGetSubFolderList(folder, names));

    std::vector<std::string> expected{"kept", "in front"};
    for (const std::string& name : listingOrder(folder)) {
        // The files c and f, the dangling link e and the . and .. entries that readdir returns as
        // well must not be in the result.
        if (name == "A" || name == "B" || name == "d" || name == ".hidden") {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(std::count(names.begin(), names.end(), "inner"), 0);
}

TEST(SubFolderList, AFolderWithoutSubfoldersGivesTrueAndAddsNothing) {
    const std::string folder = freshFolder("empty-listing");
    writeFile(folder + "/only-a-file", "");
    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(utilGetSubFolderList(folder, names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST(SubFolderList, ALinkToAFolderIsListedThrough) {
    const std::string folder = folderWithMixedEntries();
    const std::string link = folder + "/../listing-link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    std::vector<std::string> direct;
    std::vector<std::string> through;
    ASSERT_TRUE(utilGetSubFolderList(folder, direct));
    ASSERT_TRUE(utilGetSubFolderList(link, through));
    EXPECT_EQ(through, direct);
}

TEST(SubFolderList, WhatIsNoReadableFolderGivesFalseAndLeavesTheNames) {
    const std::string folder = folderWithMixedEntries();
    for (const std::string& path :
         {folder + "/c", folder + "/e", folder + "/missing", folder + "/f", std::string()}) {
        std::vector<std::string> names{"kept"};
        EXPECT_FALSE(utilGetSubFolderList(path, names)) << path;
        EXPECT_EQ(names, std::vector<std::string>{"kept"}) << path;
    }
}

TEST(SubFolderList, AFolderThatCannotBeReadGivesFalse) {
    const std::string folder = folderWithMixedEntries();
    // Mode 0311 gives search permission without read permission, so the folder can be entered but
    // not listed. It goes back to 0755 before the assertions, so a failure there leaves no
    // unreadable folder behind.
    ASSERT_EQ(::chmod(folder.c_str(), 0311), 0);
    const auto answer = answerOfChild([&folder] {
        std::vector<std::string> names{"kept"};
        const bool listed = utilGetSubFolderList(folder, names);
        // Text is the child's way back to the test. The count of 1 shows that the name already
        // there stayed and nothing was added.
        return std::string(listed ? "true" : "false") + " " + std::to_string(names.size());
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "false 1");
}

} // namespace
