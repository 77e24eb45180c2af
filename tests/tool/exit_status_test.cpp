/*
 * Runs the nimbal tool as a child process and holds its exit status, its messages and, where a
 * case says so, its output and leftovers against what is expected. Most cases are rows of one
 * table that feed a single parameterized test. That test fills the fixture folder's path into a
 * row, runs the tool, compares the results and then clears up locks and folders made outside the
 * fixture. The rows of a process share one fixture tree, so no row may count on what another
 * leaves there. Cases that need several runs, a second process or a closed home folder are tests
 * of their own below the table.
 */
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
// the case's fixture folder: note.txt, the empty folders into/ and
// kept_bkp1/, bare/ holding the folders D, B and abs, owned/ (a tree that
// the tool is run as another user for, or by a user who is not root), and
// staged/, a system root where both bus services are installed.
struct Setting {
    // Lets a row pass bare names: with "@/bare" here, the argument "D" means bare/D.
    const char* folder = nullptr; // the current folder, when not the test's
    // Reaches the tool through a file that the test writes first; nullptr leaves standard input at
    // the default of ToolSetting, while "" would give an empty file.
    const char* input = nullptr;  // standard input's text, when given
    // Shows that a failed run left nothing behind, such as an output file made before the input
    // proved bad.
    const char* absent = nullptr; // a path that must not exist afterwards
    // Changes the user only when the tests run as root. Anyone else already owns owned/, so the
    // tool simply runs as they are.
    bool asOwnerOfOwned = false;  // as the user who owns owned/ (never root)
};

// The rows fill this in by position and stop after the last field they need, so the order of the
// fields is part of the table. A new field belongs at the end, with a default, or the existing
// rows shift.
struct ExitCase {
    // Becomes part of the GoogleTest name and of the input file's name, so it must be unique and
    // hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // Looked for as a part of standard error, not compared as a whole. A text ending in "\n" also
    // pins the end of its line; one without it leaves room for a detail that follows, such as the
    // system's reason after "bus unreachable: ...: ".
    std::string said;      // in standard error; empty: standard error stays empty
    // Catches messages beyond the expected one, which the search for `said` would let pass.
    // BroadcastWithNothingInstalled expects 2, one for each generation.
    std::size_t saidLines; // lines on standard error when `said` is not empty
    std::vector<std::string> environment = {};
    // nullptr leaves standard output unchecked, while "" demands that nothing is printed. Rows
    // such as Uuid, whose output differs from run to run, must leave it out.
    const char* printed = nullptr; // standard output exactly, when given
    Setting setting = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExitCase. Without it, a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ExitCase& exitCase, std::ostream* out) {
    *out << exitCase.name;
}

// Replaces each "@" in `text` by `folder`. With the folder "/tmp/x", "@/gone" becomes
// "/tmp/x/gone" and the search goes on at index 6. Arguments, variables and expected texts all
// pass through here, so a message that quotes a path matches the path the tool was given.
std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        // Steps over the inserted path. If the folder's own name held an "@", searching it again
        // would never end.
        at += folder.size();
    }
    return text;
}

// The user that owned/ belongs to: nobody when the tests run as root, else
// the user running them.
uid_t ownerOfOwned() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// Builds the tree on the first call and returns the same path for the rest of the process. The
// lambda returns a value, so its checks have to be EXPECT_ ones; a failure there is charged to the
// test that made the first call.
std::string fixtureFolder() {
    static const std::string folder = [] {
        std::string made = nimbal::test::freshFolder("exit-status");
        nimbal::test::writeFile(made + "/note.txt", "a note\n");
        // Besides receiving copies, this folder is the whole PATH of the OpenWithoutAHandler row,
        // so it must never hold an xdg-open.
        nimbal::test::makeFolders(made + "/into");
        nimbal::test::makeFolders(made + "/kept_bkp1");
        for (const char* item : {"/bare/D", "/bare/B", "/bare/abs", "/owned/inside"}) {
            nimbal::test::makeFolders(made + item);
        }
        // Both levels change hands, so the whole tree belongs to the one user. Naming one's own id
        // is allowed without root, and the group id -1 leaves the group as it is.
        for (const char* item : {"/owned", "/owned/inside"}) {
            EXPECT_EQ(::chown((made + item).c_str(), ownerOfOwned(), static_cast<gid_t>(-1)), 0);
        }
        // Empty files at these paths are enough for the tool to take the services as installed.
        // With "@/staged" as the root, broadcast gets as far as "bus unreachable", where with "@"
        // it stops at "not installed".
        for (const char* service :
             {"/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/"
              "OrvaneIPCBroker",
              "/Library/Application Support/Orvane/HYDServiceManager4/lib/"
              "ServiceManager-Launcher.dylib"}) {
            const std::string file = made + "/staged" + service;
            // The text up to the last slash is the folder, which has to exist before the file can
            // be written: ".../lib/ServiceManager-Launcher.dylib" gives ".../lib".
            nimbal::test::makeFolders(file.substr(0, file.rfind('/')));
            nimbal::test::writeFile(file, "");
        }
        return made;
    }();
    return folder;
}

// Needs no set-up of its own, as the test body asks fixtureFolder() for the tree.
class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

// Expands the row, runs the tool once and checks the results with EXPECT_ only, so that a mismatch
// is reported in full and the clearing up at the end still happens.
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
    const Setting& extra = exitCase.setting;
    if (extra.folder != nullptr) {
        setting.folder = withFolder(extra.folder, folder);
    }
    if (extra.input != nullptr) {
        // Carrying the case's name, the file belongs to this row alone.
        setting.input = folder + "/input-" + exitCase.name;
        nimbal::test::writeFile(setting.input, extra.input);
    }
    // Only root may start a process as another user.
    if (extra.asOwnerOfOwned && ::geteuid() == 0) {
        setting.asUser = static_cast<int>(ownerOfOwned());
    }
    const ToolRun run = runTool(arguments, setting);
    EXPECT_EQ(run.status, exitCase.status);
    // An empty `said` is the strict case: a stray warning on a successful run fails the row.
    if (exitCase.said.empty()) {
        EXPECT_EQ(run.errors, "");
    } else {
        EXPECT_NE(run.errors.find(withFolder(exitCase.said, folder)), std::string::npos)
            << run.errors;
        EXPECT_EQ(linesOf(run.errors).size(), exitCase.saidLines) << run.errors;
    }
    if (exitCase.printed != nullptr) {
        EXPECT_EQ(run.output, withFolder(exitCase.printed, folder));
    }
    // Checked after the run whatever its status was, since a failure reported correctly may still
    // leave a file.
    if (extra.absent != nullptr) {
        EXPECT_FALSE(nimbal::test::exists(withFolder(extra.absent, folder)));
    }
    // Root keeps the lock files of `lock run` in the case's system root.
    if (arguments.size() > 4 && arguments[2] == "lock" && arguments[3] == "run") {
        // In {"--root", "@", "lock", "run", "97", ...} the id is at index 4, which is why more
        // than four arguments are required. A new `lock run` row must keep this order and put a
        // number there, as another order is not cleaned up and std::stoi throws on other text.
        nimbal::test::removeSemaphoreSet("/tmp", std::stoi(arguments[4]));
    }
    // tempdir makes its folder where the system keeps them; it goes again.
    if (!exitCase.arguments.empty() && exitCase.arguments.front() == "tempdir" && run.status == 0 &&
        !run.output.empty()) {
        // The path is the first line of the output, without its line break.
        const std::string made = run.output.substr(0, run.output.find('\n'));
        // rmdir removes only an empty folder, so this also checks that tempdir made a real folder
        // and put nothing in it.
        EXPECT_EQ(::rmdir(made.c_str()), 0) << made;
    }
}

// A home below which nobody can make a folder, not even root, as /proc takes no new entries. The
// rows that expect "no log path" therefore fail alike for every user.
const char* const kNoHome = "HOME=/proc/1";
// Points D-Bus clients at a socket that the fixture never makes. The "@" is filled in for each
// run, so the address quoted in the error can be compared too.
const char* const kNoBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=@/no-bus";

// The lock rows each have a lock of their own (ids 97 to 100), as the rows
// may run at the same time.
const ExitCase kExitCases[] = {
    // Done.
    {"Home", {"home"}, 0, "", 0},
    {"CopyDone", {"copy", "@/note.txt", "@/into"}, 0, "", 0, {}, ""},
    {"DecodeOfWhiteSpace",
     {"base64", "decode", "-", "@/empty.bin"},
     0,
     "",
     0,
     {},
     "",
     {nullptr, "\n"}},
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
    {"NegativeNumberIsAnOperand",
     {"lock", "test", "-1"},
     2,
     "nimbal lock: ID must be a number from 0 to 255, not -1",
     1,
     {},
     ""},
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
    {"OpenOfNoUrl",
     {"open", "no url"},
     1,
     "nimbal: open: cannot open 'no url': not an absolute URL",
     1},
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
     "nimbal: broadcast: generation 4: bus unreachable: unix:path=@/no-bus: ",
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
     "nimbal: monitor: cannot listen on the system bus at unix:path=@/no-bus: No such file or "
     "directory\n",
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

    // Cases that once went wrong. Exit status 0 on failure:
    {"DecodeOfNoBase64",
     {"base64", "decode", "!!!", "@/no-base64.bin"},
     1,
     "nimbal: base64: cannot decode: the text holds no Base64 character",
     1,
     {},
     "",
     {nullptr, nullptr, "@/no-base64.bin"}},
    {"DecodeOfNoBase64FromInput",
     {"base64", "decode", "-", "@/no-base64-input.bin"},
     1,
     "nimbal: base64: cannot decode: the text holds no Base64 character",
     1,
     {},
     "",
     {nullptr, "!!!\n", "@/no-base64-input.bin"}},
    {"ChownOfAMissingRoot",
     {"chown", "@/gone"},
     1,
     "nimbal: chown: cannot change the owner of '@/gone': No such file or directory\n",
     1},
    {"ChownWithoutRoot",
     {"chown", "@/owned"},
     1,
     "nimbal: chown: cannot change the owner of '@/owned': Operation not permitted\n",
     1,
     {kNoHome},
     "",
     {nullptr, nullptr, nullptr, true}},
    {"BackupOfNothing",
     {"backup", "@/gone"},
     0,
     "nimbal: backup: nothing to back up at '@/gone': No such file or directory\n",
     1,
     {},
     ""},
    {"SwfOfAnotherShape",
     {"log", "--swf", "garbage"},
     2,
     "nimbal log: --swf needs LEVEL|||COMPONENT|||MESSAGE",
     1},
    {"LogBelowTheVerbosity",
     {"log", "debug", "C", "m"},
     0,
     "nimbal: log: debug record not written: the log takes info and above (--verbosity 5 lets "
     "it through)\n",
     1},
    {"SwfBelowTheVerbosity",
     {"--verbosity", "3", "log", "--swf", "INFO|||UI|||m"},
     0,
     "nimbal: log: info record not written: the log takes warn and above (--verbosity 4 lets "
     "it through)\n",
     1},
    // Failing where the coreutils counterpart works, or without the cause:
    {"LinkWithABareName", {"link", "D", "L2"}, 0, "", 0, {}, "", {"@/bare"}},
    {"InfoOfARelativePath", {"info", "--path", "D"}, 0, "", 0, {}, nullptr, {"@/bare"}},
    {"InfoOfADotPath", {"info", "--path", "./D"}, 0, "", 0, {}, nullptr, {"@/bare"}},
    {"InfoOfAMissingPath",
     {"info", "--path", "@/gone"},
     1,
     "nimbal: info: cannot look at '@/gone': No such file or directory\n",
     1},
    {"RunOfABareName", {"run", "--wait", "sh", "-c", "exit 4"}, 4, "", 0, {}, ""},
    {"RunOfABareNameNotInPath",
     {"run", "--wait", "no-such-program"},
     1,
     "nimbal: run: cannot start 'no-such-program': No such file or directory (looked in PATH)\n",
     1},
    {"OpenWithoutAHandler",
     {"open", "https://example.com/"},
     1,
     "nimbal: open: cannot open 'https://example.com/': no desktop handler: cannot start "
     "'xdg-open': No such file or directory (looked in PATH)\n",
     1,
     {"PATH=@/into"}},
    {"LinkIntoAMissingFolderAsAUser",
     {"link", "D", "@/owned/missing/L"},
     1,
     "nimbal: link: cannot make the folder '@/owned/missing': Operation not permitted",
     1,
     {kNoHome},
     "",
     {nullptr, nullptr, "@/owned/missing/L", true}},
    {"BackupOfABareName", {"backup", "B"}, 0, "", 0, {}, "B_bkp1\n", {"@/bare"}},
    {"BackupOfAPath", {"backup", "@/bare/abs"}, 0, "", 0, {}, "@/bare/abs_bkp1\n"},
    // Markup in the texts of the XML payloads:
    {"BroadcastOfMarkup",
     {"--root", "@", "broadcast", "--status", "bogus</Status><x>&"},
     2,
     "nimbal broadcast: --status holds the character '<'",
     1},
    {"BroadcastOfAQuote",
     {"--root", "@", "broadcast", "--status", "in", "--caller", "it's"},
     2,
     "nimbal broadcast: --caller holds the character \"'\"",
     1},
    {"BroadcastOfAnAmpersand",
     {"--root", "@", "broadcast", "--status", "in", "--type", "a&b"},
     2,
     "nimbal broadcast: --type holds the character '&'",
     1},
    {"BroadcastOfADoubleQuote",
     {"--root", "@", "broadcast", "--status", "in", "--app", "say \"hi\""},
     2,
     "nimbal broadcast: --app holds the character '\"'",
     1},
    {"SignoutOfMarkup",
     {"--root", "@", "signout", "--status", "a>b"},
     2,
     "nimbal signout: --status holds the character '>'",
     1},
    // The lock from a shell script (root keeps its lock files in the
    // system root):
    {"LockIdAboveAByte",
     {"lock", "test", "300"},
     2,
     "nimbal lock: ID must be a number from 0 to 255, not 300",
     1},
    {"LockRunPassesTheStatusOn",
     {"--root", "@", "lock", "run", "97", "--", "/bin/sh", "-c", "exit 6"},
     6,
     "",
     0,
     {},
     ""},
    {"LockRunOfAKilledProgram",
     {"--root", "@", "lock", "run", "98", "sh", "-c", "kill -9 $$"},
     137,
     "",
     0,
     {},
     ""},
    {"LockRunOfAMissingProgram",
     {"--root", "@", "lock", "run", "99", "--", "@/gone"},
     1,
     "nimbal: lock: cannot start '@/gone': No such file or directory\n",
     1},
    {"LockWaitValueApart",
     {"lock", "acquire", "100", "--wait", "5"},
     2,
     "nimbal lock: --wait takes its SECONDS as --wait=5",
     1},
    // A usage error always says so:
    {"NoArguments", {}, 2, "nimbal: no command given", 1, {}, ""},
};

// Names each instance after its row instead of its index, as in
// Cases/ExitStatus.EndsWithTheStatusAndSaysWhy/Home, so a row can be picked with --gtest_filter
// and keeps its name when others are added before it.
INSTANTIATE_TEST_SUITE_P(Cases, ExitStatus, ::testing::ValuesIn(kExitCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

namespace {

using nimbal::test::ToolSetting;

// Whether `file` came to hold `text` within ten seconds.
bool comesToHold(const std::string& file, const std::string& text) {
    // 1000 tries with 10 ms between them make the ten seconds. The whole text must match, so a
    // file that exists but is still empty or half written only leads to another try.
    for (int tries = 0; tries < 1000; ++tries) {
        if (nimbal::test::exists(file) && nimbal::test::readFile(file) == text) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// Differs from the rows with kNoHome in the cause: here the folder exists but the user may not
// enter it, and the message has to give that reason.
TEST(LogFailure, AUserWhoCannotWriteBelowTheHomeFolderIsTold) {
    // Both the closed folder and the change of user below depend on being root.
    NIMBAL_REQUIRE_ROOT();
    // A home folder that only root may enter, for a process running as nobody.
    const std::string home = nimbal::test::freshFolder("closed-home");
    // Mode 0700 leaves other users without search permission, so whatever nobody tries below this
    // folder fails with "Permission denied".
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    ToolSetting setting;
    setting.environment = {"HOME=" + home};
    setting.asUser = 65534;
    const auto run = nimbal::test::runTool({"log", "info", "C", "m"}, setting);
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 tries only the start of the text, so this asks whether the message
    // begins with the prefix.
    EXPECT_EQ(run.errors.rfind("nimbal: log: ", 0), 0U) << run.errors;
    EXPECT_NE(run.errors.find("Permission denied"), std::string::npos) << run.errors;
}

// One process holds the lock while a second waits in vain; the holder is then ended and a third
// must get through. The two waits also give --timeout in its two forms, after the id as "--timeout
// 1" and before it as "--timeout=5".
TEST(LockWait, GivesUpAtTheTimeoutAndReturnsOnceTheLockIsFree) {
    // 0x5c is 5 * 16 + 12 = 92, the id that the command lines below write in decimal. It must
    // differ from the ids of the table's rows, which may run at the same time.
    const int id = 0x5c;
    // Root keeps its lock files in the sandbox's system root.
    const std::string root = nimbal::test::sandbox().root;
    // The holder's standard output goes to this file, which is how the test learns that the lock
    // has been taken.
    const std::string held = nimbal::test::sandbox().folder + "/lock-held.out";
    nimbal::test::ChildOptions options;
    options.standardOutputFile = held;
    const pid_t holder =
        nimbal::test::spawnChild({NIMBAL_TOOL, "--root", root, "lock", "acquire", "92"}, options);
    // Without this wait, the next run could come before the holder has the lock, find it free and
    // end with 0 instead of timing out.
    ASSERT_TRUE(comesToHold(held, "held\n"));
    const auto timedOut =
        nimbal::test::runTool({"--root", root, "lock", "wait", "92", "--timeout", "1"});
    EXPECT_EQ(timedOut.status, 1);
    EXPECT_EQ(timedOut.errors, "nimbal: lock: deployment lock 92 still held after 1 s\n");
    ::kill(holder, SIGTERM);
    // kill only sends the signal. Waiting for the holder's end keeps the next run from racing with
    // a process that may still have the lock.
    nimbal::test::waitForChild(holder);
    // The 5 seconds are only an upper bound; the status 0 shows that the wait ended because the
    // lock was free.
    EXPECT_EQ(nimbal::test::runTool({"--root", root, "lock", "wait", "--timeout=5", "92"}).status,
              0);
    // Comes last, when no process started here uses the lock any more.
    nimbal::test::removeSemaphoreSet("/tmp", id);
}

} // namespace

namespace {

// Names taken from the current folder, as ln and mv take them.
TEST(RelativeNames, LinkAndBackupWorkFromTheCurrentFolder) {
    const std::string folder = nimbal::test::freshFolder("relative-names");
    nimbal::test::makeFolders(folder + "/D");
    nimbal::test::makeFolders(folder + "/sub");
    ToolSetting here;
    // Each run below starts in this folder, so the names given to the tool are relative to it,
    // while the checks use full paths.
    here.folder = folder;
    EXPECT_EQ(runTool({"link", "D", "L2"}, here).status, 0);
    // A link's text is resolved from the folder that holds the link. From sub/, "../D" leads to D,
    // although from the current folder it would lead outside.
    EXPECT_EQ(runTool({"link", "../D", "sub/L3"}, here).status, 0);
    char text[64] = {};
    // readlink adds no terminating zero. The buffer starts out zeroed and its last byte is held
    // back, so `text` is a proper string. The result is -1 on failure, which ends the test here.
    ASSERT_GT(::readlink((folder + "/L2").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "D") << "the link's text is TARGET as given, as ln -s stores it";
    // The trailing "/." can be resolved only through a link that leads to a folder, so a dangling
    // L3 fails this check.
    EXPECT_TRUE(nimbal::test::exists(folder + "/sub/L3/."));
    const auto backup = runTool({"backup", "./D"}, here);
    EXPECT_EQ(backup.status, 0) << backup.errors;
    // The printed name keeps the form of the argument, "./" included, as "B" gives "B_bkp1" in the
    // table.
    EXPECT_EQ(backup.output, "./D_bkp1\n");
    EXPECT_TRUE(nimbal::test::exists(folder + "/D_bkp1"));
}

} // namespace
