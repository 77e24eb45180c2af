/*
 * Runs the built tool's locations command as a separate process and checks its exit status, its
 * output and what it writes to standard error. A fresh folder passed with --root takes the place
 * of the system root, so the expected paths can be spelled out in full. The status is 0 for a full
 * listing, 1 when a location could not be found and 2 for arguments the command does not take.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::runCommand;
using nimbal::test::sandbox;
using nimbal::test::writeFile;

std::string toolFolder() {
    // canonical makes the path absolute and follows its links, so the result fits the self path
    // the tool prints however NIMBAL_TOOL is spelled.
    return std::filesystem::canonical(NIMBAL_TOOL).parent_path().string();
}

TEST(LocationsCommand, PrintsEveryLocationUnderTheGivenRoot) {
    const std::string root = freshFolder("tool-root");
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--root", root, "locations"}, &output), 0);
    // This path hangs on the sandbox's home and not on root, so --root does not move it.
    const std::string usf = sandbox().home + "/Applications/Orvane/ZUDA/Tamis/";
    EXPECT_EQ(output, "system application support: " + root + "/Library/Application Support\n" +
                          "TRQ: " + root + "/Library/Application Support/Orvane\n" +
                          "KVN install: " + root + "/Applications/Utilities/Kavelin/\n" +
                          "applications: " + root + "/Applications\n" + "USF: " + usf + "\n" +
                          "USF parent: " + sandbox().home + "/Applications/Orvane/ZUDA\n" +
                          "application name: nimbal\n" + "self path: " + toolFolder() + "\n");
    // Listing is not free of side effects: the lookup makes this folder when it is missing.
    EXPECT_TRUE(exists(root + "/Applications/Utilities"));
}

TEST(LocationsCommand, NamesWhatItCouldNotFindAndFails) {
    const std::string root = freshFolder("tool-blocked");
    // A plain file named Library blocks the two locations below it. The applications folder does
    // not lie under it, so that line must still be printed.
    writeFile(root + "/Library", "");
    std::string output;
    const std::string errors = root + "/../tool-blocked-errors";
    nimbal::test::ChildOptions options;
    options.standardErrorFile = errors;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--root", root, "locations"}, &output, options), 1);
    EXPECT_EQ(output.find("TRQ:"), std::string::npos);
    EXPECT_NE(output.find("applications: " + root + "/Applications\n"), std::string::npos);
    const std::string said = nimbal::test::readFile(errors);
    EXPECT_NE(said.find("could not find the system application support location"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("could not find the TRQ location"), std::string::npos) << said;
}

TEST(LocationsCommand, TakesNoArguments) {
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "locations", "extra"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "locations", "--all"}), 2);
}

} // namespace
