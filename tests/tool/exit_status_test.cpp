#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::linesOf;
using nimbal::test::runTool;
using nimbal::test::ToolRun;
using nimbal::test::ToolSetting;

// One run of the tool and what it must end with. "@" in the texts stands for
// the case's fixture folder: note.txt, the empty folders into/ and kept_bkp1/, and staged/, a
// system root where both bus services are installed.
struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string said;      // in standard error; empty: standard error stays empty
    std::size_t saidLines; // lines on standard error when `said` is not empty
    std::vector<std::string> environment = {};
    const char* printed = nullptr; // standard output exactly, when given
};

void PrintTo(const ExitCase& exitCase, std::ostream* out) {
    *out << exitCase.name;
}

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

std::string fixtureFolder() {
    static const std::string folder = [] {
        std::string made = nimbal::test::freshFolder("exit-status");
        nimbal::test::writeFile(made + "/note.txt", "a note\n");
        nimbal::test::makeFolders(made + "/into");
        nimbal::test::makeFolders(made + "/kept_bkp1");
        for (const char* service :
             {"/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/"
              "OrvaneIPCBroker",
              "/Library/Application Support/Orvane/HYDServiceManager4/lib/"
              "ServiceManager-Launcher.dylib"}) {
            const std::string file = made + "/staged" + service;
            nimbal::test::makeFolders(file.substr(0, file.rfind('/')));
            nimbal::test::writeFile(file, "");
        }
        return made;
    }();
    return folder;
}

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatus, EndsWithTheStatusAndSaysWhy) {
    const std::string folder = fixtureFolder();
    const ExitCase& exitCase = GetParam();
    std::vector<std::string> arguments;
    for (const std::string& argument : exitCase.arguments) {
        arguments.push_back(withFolder(argument, folder));
    }
    ToolSetting setting;
    for (const std::string& variable : exitCase.environment) {
        setting.environment.push_back(withFolder(variable, folder));
    }
    const ToolRun run = runTool(arguments, setting);
    EXPECT_EQ(run.status, exitCase.status);
    if (exitCase.said.empty()) {
        EXPECT_EQ(run.errors, "");
    } else {
        EXPECT_NE(run.errors.find(withFolder(exitCase.said, folder)), std::string::npos)
            << run.errors;
        EXPECT_EQ(linesOf(run.errors).size(), exitCase.saidLines) << run.errors;
    }
    if (exitCase.printed != nullptr) {
        EXPECT_EQ(run.output, exitCase.printed);
    }
    // tempdir makes its folder where the system keeps them; it goes again.
    if (exitCase.arguments.front() == "tempdir" && run.status == 0 && !run.output.empty()) {
        const std::string made = run.output.substr(0, run.output.find('\n'));
        EXPECT_EQ(::rmdir(made.c_str()), 0) << made;
    }
}

const char* const kNoHome = "HOME=/proc/1";
const char* const kNoBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=@/no-bus";

const ExitCase kExitCases[] = {
    // Done.
    {"Home", {"home"}, 0, "", 0},
    {"CopyDone", {"copy", "@/note.txt", "@/into"}, 0, "", 0, {}, ""},
    {"BackupOfNothing", {"backup", "@/gone"}, 0, "", 0, {}, ""},
    {"Locations", {"--root", "@", "locations"}, 0, "", 0},
    {"Uuid", {"uuid"}, 0, "", 0},
    {"Tempdir", {"tempdir"}, 0, "", 0},
    {"CompletionScript", {"completion", "bash"}, 0, "", 0},
    {"Restore", {"restore", "@/kept_bkp1", "@/kept"}, 0, "", 0, {}, ""},
    {"Info", {"info", "--path", "@"}, 0, "", 0},
    // The getopt_long conventions.
    {"ShortGlobalHelp", {"-h"}, 0, "", 0},
    {"GlobalValueAfterEquals", {"--root=@", "home"}, 0, "", 0},
    {"OptionAmongTheOperands", {"log", "info", "--count", "2", "C", "m"}, 0, "", 0},
    {"HelpAfterTheOperands", {"lock", "test", "42", "--help"}, 0, "", 0},
    {"ShortHelpOfACommand", {"copy", "-h"}, 0, "", 0},
    {"AbbreviatedOption",
     {"lock", "test", "42", "--js"},
     0,
     "",
     0,
     {},
     "{\"id\":42,\"locked\":false}\n"},
    {"DashDashEndsTheOptions", {"run", "--wait", "--", "/bin/sh", "-c", "exit 4"}, 4, "", 0},
    {"NegativeNumberIsAnOperand", {"lock", "test", "-1"}, 0, "", 0, {}, "free\n"},
    {"LinkDone", {"link", "@/note.txt", "@/a-link"}, 0, "", 0, {}, ""},
    {"ValueAfterEquals",
     {"monitor", "--timeout=1", "--count=1", "extra"},
     2,
     "usage: nimbal monitor",
     1},
    // Usage errors.
    {"UnknownCommand", {"frobnicate"}, 2, "unknown command frobnicate", 1},
    {"MissingValue", {"monitor", "--count"}, 2, "option --count needs a value", 1},
    {"FlagGivenAValue", {"run", "--wait=3", "/bin/true"}, 2, "option --wait takes no value", 1},
    {"UnknownShortOption", {"home", "-x"}, 2, "unknown option -x", 1},
    {"ExtraOperand", {"copy", "a", "b", "c"}, 2, "usage: nimbal copy FILE FOLDER", 1},
    {"UnknownShell", {"completion", "fish"}, 2, "usage: nimbal completion", 1},
    {"TimeoutOutsideWait",
     {"lock", "test", "42", "--timeout", "1"},
     2,
     "--timeout is for lock wait",
     1},
    {"JsonOutsideTest", {"lock", "acquire", "42", "--json"}, 2, "--json is for lock test", 1},
    // Failures, with the system's reason.
    {"CopyOfAMissingFile",
     {"copy", "@/missing", "@"},
     1,
     "nimbal: copy: cannot open '@/missing': No such file or directory\n",
     1},
    {"CopyIntoAMissingFolder",
     {"copy", "@/note.txt", "@/none"},
     1,
     "nimbal: copy: cannot copy into '@/none': No such file or directory\n",
     1},
    {"CopyIntoAFile",
     {"copy", "@/note.txt", "@/note.txt"},
     1,
     "nimbal: copy: cannot copy into '@/note.txt': Not a directory\n",
     1},
    {"RestoreOfAMissingBackup",
     {"restore", "@/gone_bkp1", "@/gone"},
     1,
     "nimbal: restore: cannot move '@/gone_bkp1': No such file or directory\n",
     1},
    {"LinkBelowAFile",
     {"link", "@/note.txt", "@/note.txt/place"},
     1,
     "nimbal: link: cannot make a link in '@/note.txt': Not a directory\n",
     1},
    {"EncodeOfAMissingFile",
     {"base64", "encode", "@/gone"},
     1,
     "nimbal: base64: cannot open '@/gone': No such file or directory\n",
     1},
    {"DecodeBelowAFile",
     {"base64", "decode", "aGk=", "@/note.txt/out"},
     1,
     "nimbal: base64: cannot write into '@/note.txt': Not a directory\n",
     1},
    {"RunOfAMissingProgram",
     {"run", "@/gone"},
     1,
     "nimbal: run: cannot start '@/gone': No such file or directory\n",
     1},
    {"OpenOfNoUrl", {"open", "no url"}, 1, "nimbal: open: cannot open 'no url'", 1},
    {"LogWithoutAHome", {"log", "info", "C", "m"}, 1, "nimbal: log: no log path", 1, {kNoHome}},
    {"SwfWithoutAHome",
     {"log", "--swf", "WARN|||UI|||x"},
     1,
     "nimbal: log: no log path",
     1,
     {kNoHome}},
    {"LogPathWithoutAHome", {"log", "--path"}, 1, "nimbal: log: no log yet", 1, {kNoHome}, ""},
    {"BroadcastWithNothingInstalled",
     {"--root", "@", "broadcast", "--status", "signedIn"},
     1,
     "nimbal: broadcast: generation 4: not installed\n"
     "nimbal: broadcast: generation 5: not installed\n",
     2},
    {"BroadcastWithoutABus",
     {"--root", "@/staged", "broadcast", "--status", "signedIn"},
     1,
     "nimbal: broadcast: generation 4: bus unreachable: ",
     2,
     {kNoBus}},
    {"SignoutWithNothingInstalled",
     {"--root", "@", "signout", "--status", "signedOut"},
     1,
     "nimbal: signout: generation 5: not installed\n",
     1},
    {"MonitorWithoutABus",
     {"monitor", "--timeout", "1"},
     1,
     "nimbal monitor: cannot listen on the system bus",
     1,
     {kNoBus}},
    // A program's status passes through, 128 + N for a signal, printed only
    // when asked.
    {"RunOfAFailingProgram", {"run", "--wait", "/bin/false"}, 1, "", 0, {}, ""},
    {"RunOfAKilledProgram", {"run", "--wait", "/bin/sh", "-c", "kill -9 $$"}, 137, "", 0, {}, ""},
    {"RunPrintingTheStatus",
     {"run", "--print-status", "/bin/sh", "-c", "exit 3"},
     3,
     "",
     0,
     {},
     "3\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatus, ::testing::ValuesIn(kExitCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

namespace {

using nimbal::test::ToolSetting;

// Whether `file` came to hold `text` within ten seconds.
bool comesToHold(const std::string& file, const std::string& text) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (nimbal::test::exists(file) && nimbal::test::readFile(file) == text) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

TEST(LogFailure, AUserWhoCannotWriteBelowTheHomeFolderIsTold) {
    NIMBAL_REQUIRE_ROOT();
    // A home folder that only root may enter, for a process running as nobody.
    const std::string home = nimbal::test::freshFolder("closed-home");
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    ToolSetting setting;
    setting.environment = {"HOME=" + home};
    setting.asUser = 65534;
    const auto run = nimbal::test::runTool({"log", "info", "C", "m"}, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.rfind("nimbal: log: ", 0), 0U) << run.errors;
    EXPECT_NE(run.errors.find("Permission denied"), std::string::npos) << run.errors;
}

TEST(LockWait, GivesUpAtTheTimeoutAndReturnsOnceTheLockIsFree) {
    const int id = 0x5c;
    const std::string held = nimbal::test::sandbox().folder + "/lock-held.out";
    nimbal::test::ChildOptions options;
    options.standardOutputFile = held;
    const pid_t holder = nimbal::test::spawnChild({NIMBAL_TOOL, "lock", "acquire", "92"}, options);
    ASSERT_TRUE(comesToHold(held, "held\n"));
    const auto timedOut = nimbal::test::runTool({"lock", "wait", "92", "--timeout", "1"});
    EXPECT_EQ(timedOut.status, 1);
    EXPECT_EQ(timedOut.errors, "nimbal: lock: deployment lock 92 still held after 1 s\n");
    ::kill(holder, SIGTERM);
    nimbal::test::waitForChild(holder);
    EXPECT_EQ(nimbal::test::runTool({"lock", "wait", "--timeout=5", "92"}).status, 0);
    nimbal::test::removeSemaphoreSet("/tmp", id);
}

} // namespace
