/*
 * Renames real files and folders and checks both the disk and the process log: success must move
 * the item with its contents and log nothing from the utilities, failure must return false and
 * write one exact FATAL line.
 */
#include "support/files.h"
#include "support/test_environment.h"
#include "util_files/tamis_log.h"

#include <NimbalBridge/util_files.h>

#include <gtest/gtest.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readFile;
using nimbal::test::TamisLog;
using nimbal::test::writeFile;

TEST(Rename, MovesFilesAndFolders) {
    const std::string dir = freshFolder("rename");
    writeFile(dir + "/old", "content");
    nimbal::test::makeFolders(dir + "/folder/inner");
    // Created after the fixture is built, so lines logged earlier do not count.
    const TamisLog log;
    EXPECT_TRUE(utilRenamePathToPath(dir + "/old", dir + "/new"));
    EXPECT_TRUE(utilRenamePathToPath(dir + "/folder", dir + "/moved"));
    EXPECT_EQ(readFile(dir + "/new"), "content");
    EXPECT_FALSE(nimbal::test::exists(dir + "/old"));
    EXPECT_TRUE(nimbal::test::exists(dir + "/moved/inner"));
    EXPECT_FALSE(log.hasUtilLines());
}

TEST(Rename, FailureIsLoggedFatalWithTheErrorNumberAndText) {
    const std::string dir = freshFolder("rename");
    nimbal::test::makeFolders(dir + "/full/entry");
    nimbal::test::makeFolders(dir + "/source");
    // On Linux rename can replace an empty folder but not one with entries, hence "full" holds
    // "entry" and the second case gives ENOTEMPTY, 39.
    const struct {
        std::string from;
        std::string to;
        const char* error;
    } cases[] = {
        {dir + "/missing", dir + "/to", "2:No such file or directory"},
        {dir + "/source", dir + "/full", "39:Directory not empty"},
    };
    for (const auto& c : cases) {
        // A new watch per case starts at the current end of the log, so a line from the case
        // before cannot satisfy this one.
        const TamisLog log;
        EXPECT_FALSE(utilRenamePathToPath(c.from, c.to));
        EXPECT_TRUE(log.has("FATAL", "Failed to rename. Error code (" + std::string(c.error) +
                                         "). Directory from " + c.from + " to " + c.to + "."))
            << c.error;
    }
    EXPECT_TRUE(nimbal::test::exists(dir + "/source"));
    EXPECT_TRUE(nimbal::test::exists(dir + "/full/entry"));
}

} // namespace
