#include "util_process/process_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_process.h>

#include <gtest/gtest.h>

#include "platform/base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readLines;
using nimbal::test::TamisLog;
using nimbal::test::UtilRecord;
using nimbal::test::writeScript;

// A descriptor the test leaves open across exec, to see that the child does
// not inherit it.
constexpr int kHostDescriptor = 57;

// One script body and the number expected back for it; name becomes the last part of the test's
// name.
struct StatusCase {
    const char* name;
    const char* body;
    unsigned long expected;
};

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, IsPassedBackUnjudged) {
    const std::string tool = writeScript(freshFolder("status") + "/tool", GetParam().body);
    unsigned long aux = 77;
    unsigned long exitCode = 99;
    ASSERT_TRUE(utilCreateProcessWithReturnCode(tool, {}, aux, true, exitCode, false));
    EXPECT_EQ(exitCode, GetParam().expected);
    EXPECT_EQ(aux, 77u) << "aux is left alone when waiting";
}

// A script that kills itself with SIGTERM yields the bare signal number 15, not the 128 + 15 = 143
// a shell would report.
INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatus,
                         ::testing::Values(StatusCase{"Zero", "exit 0", 0},
                                           StatusCase{"Three", "exit 3", 3},
                                           StatusCase{"Highest", "exit 255", 255},
                                           StatusCase{"KilledByTerm", "kill -TERM $$", 15}),
                         [](const ::testing::TestParamInfo<StatusCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(CreateProcessWithReturnCode, RunsInTheProgramsFolderWithOutputDiscarded) {
    const std::string folder = freshFolder("report");
    const std::string record = folder + "/record";
    // The streams are looked up through /proc before printf redirects its own output, and the
    // record is written before exit 3, so it is complete once the waiting call returns.
    const std::string tool = writeScript(folder + "/tool", R"sh(
out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)
if [ -e /proc/$$/fd/57 ]; then host=inherited; else host=closed; fi
printf '%s\n' "$out" "$err" "$(pwd)" "$host" > "$1"
echo "to standard output"; echo "to standard error" >&2
exit 3)sh");
    // Opened without O_CLOEXEC, and dup2 leaves that flag off on descriptor 57 as well. Exec alone
    // would pass both on, so "closed" in the record shows that the launch shut 57 out.
    const nimbal::platform::UniqueFd open(::open(record.c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_EQ(::dup2(open.get(), kHostDescriptor), kHostDescriptor);
    const nimbal::platform::UniqueFd host(kHostDescriptor);

    unsigned long aux = 0;
    unsigned long exitCode = 0;
    ASSERT_TRUE(utilCreateProcessWithReturnCode(tool, {record}, aux, true, exitCode, false));
    EXPECT_EQ(exitCode, 3u);
    EXPECT_EQ(readLines(record),
              (std::vector<std::string>{"/dev/null", "/dev/null", folder, "closed"}));
}

TEST(CreateProcessWithReturnCode, HandsEachArgumentOverAsItIs) {
    const std::string folder = freshFolder("arguments");
    const std::string tool = writeScript(folder + "/tool", R"(printf '%s\n' "$#" "$@" > "$1")");
    // Five arguments that a shell would change if it read them as a command: split at the space,
    // run touch, expand the star or exit with 9. The script prints the count 5 first and then one
    // line for each.
    const std::vector<std::string> arguments{folder + "/record", "two words", "$(touch pwned)", "*",
                                             "; exit 9"};
    unsigned long aux = 0;
    unsigned long exitCode = 1;
    ASSERT_TRUE(utilCreateProcessWithReturnCode(tool, arguments, aux, true, exitCode, false));
    EXPECT_EQ(exitCode, 0u);
    std::vector<std::string> expected{"5"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(readLines(folder + "/record"), expected);
    EXPECT_FALSE(nimbal::test::exists(folder + "/pwned"));
}

TEST(CreateProcessWithReturnCode, RelativeProgramPathIsTakenFromTheCallersFolder) {
    const std::string folder = freshFolder("relative");
    nimbal::test::makeFolders(folder + "/bin");
    // The script runs in bin, so ../record lands in the folder above it, although the caller named
    // the program from there.
    writeScript(folder + "/bin/tool", "pwd > ../record");
    // Held as a descriptor so that fchdir can return here before the assertions, which could
    // otherwise leave later tests in the wrong folder.
    const nimbal::platform::UniqueFd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    unsigned long aux = 0;
    unsigned long exitCode = 1;
    const bool started =
        utilCreateProcessWithReturnCode("bin/tool", {}, aux, true, exitCode, false);
    ASSERT_EQ(::fchdir(here.get()), 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(readLines(folder + "/record"), std::vector<std::string>{folder + "/bin"});
}

TEST(CreateProcessWithReturnCode, WithoutWaitingReturnsAtOnceAndTheChildIsReaped) {
    const std::string folder = freshFolder("nowait");
    const std::string tool = writeScript(folder + "/tool", R"(echo $$ > "$1"; exec sleep 60)");
    unsigned long aux = 5;
    unsigned long exitCode = 5;
    ASSERT_TRUE(
        utilCreateProcessWithReturnCode(tool, {folder + "/pid"}, aux, false, exitCode, false));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(aux, 0u);
    const pid_t pid = nimbal::test::pidFromFile(folder + "/pid");
    ASSERT_GT(pid, 0);
    // Still running a minute-long sleep: the call did not wait for it.
    EXPECT_NE(nimbal::test::processState(pid), 0);
    EXPECT_NE(nimbal::test::processState(pid), 'Z');
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

TEST(CreateProcessWithReturnCode, LogsThePathAndEachArgumentInOrder) {
    const std::string tool = writeScript(freshFolder("logged") + "/tool", "exit 0");
    const TamisLog log;
    unsigned long aux = 0;
    unsigned long exitCode = 0;
    ASSERT_TRUE(
        utilCreateProcessWithReturnCode(tool, {"first", "second"}, aux, true, exitCode, false));
    EXPECT_EQ(nimbal::test::utilRecords(log),
              (std::vector<UtilRecord>{{"DEBUG", "Launch Process at path " + tool},
                                       {"DEBUG", "Launch Process With Arg 0 : first"},
                                       {"DEBUG", "Launch Process With Arg 1 : second"},
                                       {"INFO", "Launch Process With Task "}}));
}

TEST(CreateProcessWithReturnCode, MissingProgramIsReported) {
    const std::string missing = freshFolder("missing") + "/nothing";
    struct Case {
        std::string path;
        std::string message;
    };
    // An empty path and a path to nothing are told apart in the log, with one error line for each;
    // aux and exitCode keep their 5.
    for (const Case& c : {Case{"", "CreateProcess failed. PathToProcess does not exist."},
                          Case{missing, "File doesnot exists at: '" + missing + "'"}}) {
        SCOPED_TRACE(c.path);
        const TamisLog log;
        unsigned long aux = 5;
        unsigned long exitCode = 5;
        EXPECT_FALSE(utilCreateProcessWithReturnCode(c.path, {}, aux, true, exitCode, false));
        EXPECT_EQ(nimbal::test::utilRecords(log), (std::vector<UtilRecord>{{"ERROR", c.message}}));
        EXPECT_EQ(exitCode, 5u);
        EXPECT_EQ(aux, 5u);
    }
}

} // namespace
