/*
 * Runs the command-line tool as a separate process and judges it by exit status, printed output
 * and the files or folders it leaves. Status 1 is expected for input that cannot be used and 2 for
 * a missing argument.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readFile;
using nimbal::test::runCommand;

const std::regex kUuidLine("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\n");

TEST(Tool, EncodesAFileAndDecodesIntoOne) {
    const std::string folder = freshFolder("tool");
    nimbal::test::writeFile(folder + "/in", "foobar");
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "base64", "encode", folder + "/in"}, &output), 0);
    EXPECT_EQ(output, "Zm9vYmFy\n");

    // Zm9v decodes to foo and YmE= to ba, so the line break between them must be skipped.
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "base64", "decode", "Zm9v\nYmE=", folder + "/out"}), 0);
    EXPECT_EQ(readFile(folder + "/out"), "fooba");

    // Five characters leave one over after a group of four, and its 6 bits cannot fill a byte.
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "base64", "decode", "Zm9vY", folder + "/bad"}), 1);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "base64", "encode", folder + "/missing"}), 1);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "base64", "encode"}), 2);
}

TEST(Tool, PrintsAUuidAndMakesATempFolder) {
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "uuid"}, &output), 0);
    EXPECT_TRUE(std::regex_match(output, kUuidLine)) << output;

    ASSERT_EQ(runCommand({NIMBAL_TOOL, "tempdir"}, &output), 0);
    ASSERT_EQ(output.rfind("/tmp/", 0), 0U) << output;
    EXPECT_TRUE(std::regex_match(output.substr(5), kUuidLine)) << output;
    // The newline is cut off, and rmdir then shows that the folder exists and is empty while
    // removing it.
    const std::string folder = output.substr(0, output.size() - 1);
    EXPECT_EQ(::rmdir(folder.c_str()), 0) << folder;
}

} // namespace
