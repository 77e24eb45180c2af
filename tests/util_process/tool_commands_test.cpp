/*
 * Runs the command-line tool as a separate process and checks its exit status, its output and what
 * the programs it starts leave behind. Each script writes into the fresh folder of its test, which
 * proves that it ran and with which arguments. After "run --wait" the files can be read at once,
 * while the other starts need polling.
 */
#include "util_process/process_test_support.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::runCommand;
using nimbal::test::writeScript;

TEST(RunCommand, WaitsAndEndsWithTheExitStatus) {
    const std::string folder = freshFolder("tool-run");
    // Status 3 differs from the 0, 1 and 2 that the tool is expected to give elsewhere in these
    // tests, so it can be told apart as the script's own.
    const std::string tool = writeScript(folder + "/tool", R"(printf '%s\n' "$@" > "$1"; exit 3)");
    std::string output;
    // The second "--wait" stands after the program and so belongs to the script. The record must
    // show it as an ordinary argument.
    EXPECT_EQ(
        runCommand({NIMBAL_TOOL, "run", "--wait", tool, folder + "/record", "--wait"}, &output), 3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(nimbal::test::readLines(folder + "/record"),
              (std::vector<std::string>{folder + "/record", "--wait"}));
}

TEST(RunCommand, StartsWithoutWaiting) {
    const std::string folder = freshFolder("tool-start");
    const std::string tool =
        writeScript(folder + "/tool", "sleep 1; echo done > " + folder + "/done");
    std::string output;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "run", tool}, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(nimbal::test::eventually([&] { return nimbal::test::exists(folder + "/done"); }));
}

TEST(RunCommand, FailuresAndMisuse) {
    const std::string missing = freshFolder("tool-missing") + "/nothing";
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 1 means that the request was understood but failed, 2 that the command line was
    // wrong. "--later" alone is an unknown option and gives 2; after "--" it is the name of a
    // program that cannot be started, which gives 1.
    for (const Case& c :
         {Case{{"run", missing}, 1}, Case{{"run", "--wait", missing}, 1}, Case{{"run"}, 2},
          Case{{"run", "--wait"}, 2}, Case{{"run", "--later", "/bin/true"}, 2},
          Case{{"run", "--", "--later"}, 1}, Case{{"open", "no-url"}, 1}, Case{{"open"}, 2},
          Case{{"open", "a:b", "c:d"}, 2}}) {
        std::vector<std::string> argv{NIMBAL_TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(runCommand(argv), c.status);
    }
}

TEST(OpenCommand, StartsTheOpenerWithTheUrl) {
    const std::string folder = freshFolder("tool-open");
    const std::string record = folder + "/record";
    writeScript(folder + "/xdg-open",
                "echo \"$1\" > " + record + ".partial; mv " + record + ".partial " + record);
    // The system folders stay on PATH because the script itself needs mv.
    const nimbal::test::ScopedEnvironment path("PATH", (folder + ":/usr/bin:/bin").c_str());
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "open", "https://example.com/?a=1&b=2"}), 0);
    ASSERT_TRUE(nimbal::test::eventually([&] { return nimbal::test::exists(record); }));
    EXPECT_EQ(nimbal::test::readLines(record),
              std::vector<std::string>{"https://example.com/?a=1&b=2"});
}

} // namespace
