#include "util_process/process_test_support.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_process.h>

#include <gtest/gtest.h>

#include "platform/base/unique_fd.h"

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readLines;
using nimbal::test::TamisLog;
using nimbal::test::UtilRecord;
using nimbal::test::writeScript;

// Waits for the program and drops its exit code, so the bool tells whether the launch worked, not
// how the program ended.
bool createWithReturnCode(const std::string& path) {
    unsigned long aux = 0;
    unsigned long exitCode = 0;
    return utilCreateProcessWithReturnCode(path, {}, aux, true, exitCode, false);
}

bool createInBackground(const std::string& path) {
    return utilCreateProcess(path, {}, false, nullptr);
}

bool createInFront(const std::string& path) {
    return utilCreateProcess(path, {}, true, nullptr);
}

// One launch function under a common signature, so that a loop can put the same path through them;
// name shows up in failure messages and picks out the one to pass over.
struct Launcher {
    const char* name;
    std::function<bool(const std::string&)> launch;
};

const Launcher kLaunchers[] = {
    {"utilCreateProcessWithReturnCode", createWithReturnCode},
    {"utilCreateProcess", createInBackground},
    {"utilCreateProcess in front", createInFront},
    {"utilLaunchApplication", utilLaunchApplication},
};

TEST(Launchers, MissingProgramGivesASilentFalseFromCreateProcessAndLaunchApplication) {
    const std::string missing = freshFolder("missing") + "/nothing";
    for (const Launcher& launcher : kLaunchers) {
        if (std::string(launcher.name) == "utilCreateProcessWithReturnCode") {
            continue; // reports it, see its own tests
        }
        SCOPED_TRACE(launcher.name);
        const TamisLog log;
        EXPECT_FALSE(launcher.launch(missing));
        EXPECT_FALSE(launcher.launch(""));
        EXPECT_FALSE(log.hasUtilLines());
    }
}

// Programs that exist but cannot be run: no execute permission, a folder,
// and an executable file in no format the system runs.
TEST(Launchers, ProgramThatCannotBeExecutedGivesFalse) {
    const std::string folder = freshFolder("unrunnable");
    const std::string notExecutable = writeScript(folder + "/plain", "exit 0");
    ::chmod(notExecutable.c_str(), 0644);
    const std::string aFolder = folder + "/bundle.app";
    nimbal::test::makeFolders(aFolder);
    const std::string noFormat = folder + "/garbage";
    // With the execute bit set below, the file gets as far as exec and is refused there, because
    // it has neither a known binary format nor a #! line.
    nimbal::test::writeFile(noFormat, std::string("\x01\x02\x03 not a program\n"));
    ::chmod(noFormat.c_str(), 0755);
    for (const Launcher& launcher : kLaunchers) {
        for (const std::string& path : {notExecutable, aFolder, noFormat}) {
            SCOPED_TRACE(std::string(launcher.name) + " " + path);
            EXPECT_FALSE(launcher.launch(path));
        }
    }
}

TEST(Launchers, FailedTaskLaunchIsLoggedAsAnError) {
    const std::string folder = freshFolder("unrunnable-log");
    const TamisLog log;
    // The folder exists, so the call gets past the check for a missing program and fails at the
    // launch itself.
    EXPECT_FALSE(createWithReturnCode(folder));
    EXPECT_TRUE(log.has("ERROR", "Launch Process With Task "));
}

TEST(Launchers, FailedActivatingLaunchDoesNotFallBackToTheTaskLaunch) {
    const std::string folder = freshFolder("unrunnable-front");
    const TamisLog log;
    // A fallback would add a third record, the task launch line; two DEBUG records and false show
    // that the call ended with the activating attempt.
    EXPECT_FALSE(utilCreateProcess(folder, {"one"}, true, nullptr));
    EXPECT_EQ(nimbal::test::utilRecords(log),
              (std::vector<UtilRecord>{{"DEBUG", "Launch Process at path " + folder},
                                       {"DEBUG", "Launch Process With Arg 0 : one"}}));
}

TEST(Launchers, ChildThatNobodyWaitsForLeavesNoZombie) {
    const nimbal::test::ShortDeadline deadline(std::chrono::milliseconds(300));
    const std::string folder = freshFolder("reaped");
    int n = 0;
    for (const Launcher& launcher : kLaunchers) {
        if (std::string(launcher.name) == "utilCreateProcessWithReturnCode") {
            continue; // waits itself; its background form has its own test
        }
        SCOPED_TRACE(launcher.name);
        // The counter is raised here and reused for the script below, so the first launcher gets
        // pid-1 and tool-1. Separate pid files keep a launcher from passing on the number left by
        // an earlier one.
        const std::string pidFile = folder + "/pid-" + std::to_string(++n);
        const std::string tool =
            writeScript(folder + "/tool-" + std::to_string(n), "echo $$ > " + pidFile);
        ASSERT_TRUE(launcher.launch(tool));
        const pid_t pid = nimbal::test::pidFromFile(pidFile);
        ASSERT_GT(pid, 0);
        // State 0 means the process entry is gone. An ended child that nobody collected would keep
        // its entry as a zombie, and the wait would run out.
        EXPECT_TRUE(nimbal::test::eventually([pid] {
            return nimbal::test::processState(pid) == 0;
        })) << "state "
            << nimbal::test::processState(pid);
    }
}

// A host that loads the library, starts a program through it and unloads
// the library before the program ends lives on: nothing of the library may
// run after the unload, such as the thread that collects the program.
TEST(Launchers, HostThatUnloadsTheLibraryOutlivesTheChildItStarted) {
    // The program lasts about one second while the host sleeps three after dlclose, so the child
    // ends in the middle of that sleep. The host reaches exit status 0 only if it survives this.
    const std::string tool = writeScript(freshFolder("unload") + "/tool", "sleep 1");
    EXPECT_EQ(nimbal::test::runCommand({NIMBAL_UNLOAD_HOST, NIMBAL_SHARED_LIBRARY, tool}), 0);
}

// The thread that collects a child takes none of the host's signals, even
// when the thread that started the child blocks none.
TEST(Launchers, ReaperThreadBlocksEverySignal) {
    sigset_t none;
    sigset_t callers;
    sigemptyset(&none);
    // A new thread inherits the mask of the one that creates it. With the caller's mask emptied,
    // blocked signals in the reaper have to come from the library.
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &callers), 0);
    const std::string folder = freshFolder("reaper-signals");
    const std::string tool =
        writeScript(folder + "/tool", "echo $$ > " + folder + "/pid; exec sleep 60");
    const bool started = utilLaunchApplication(tool);
    // Receives the mask as the launch left it, while the same call restores the one saved at the
    // start. This comes before the assertions, so a failed launch does not leave the test process
    // with an empty mask.
    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, &callers, &after);
    ASSERT_TRUE(started);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the caller's mask is given back";
    const pid_t pid = nimbal::test::pidFromFile(folder + "/pid");
    std::vector<unsigned long long> masks;
    // The search is repeated until a thread of that name turns up, and the masks found in the last
    // round are the ones judged.
    EXPECT_TRUE(nimbal::test::eventually([&] {
        masks = nimbal::test::blockedSignalsOfThreads("nimbal-reaper");
        return !masks.empty();
    }));
    for (const unsigned long long mask : masks) {
        EXPECT_TRUE(nimbal::test::blocksEveryStandardSignal(mask)) << std::hex << mask;
    }
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

TEST(LaunchApplication, SuccessfulLaunchLogsNothing) {
    const std::string folder = freshFolder("quiet-launch");
    const std::string tool = writeScript(folder + "/tool", "echo ran > " + folder + "/marker");
    const TamisLog log;
    ASSERT_TRUE(utilLaunchApplication(tool));
    EXPECT_TRUE(nimbal::test::eventually([&] { return nimbal::test::exists(folder + "/marker"); }));
    EXPECT_EQ(log.newLines(), std::vector<std::string>{});
}

// Points this process's standard output and error at a file, and the working
// folder at another folder, while it lives.
class CallersSettings {
public:
    // The copies are taken in the initialisers, before the body redirects anything.
    // F_DUPFD_CLOEXEC with 3 puts them at 3 or above, clear of the standard streams, and keeps
    // them from a launched program.
    CallersSettings(const std::string& streams, const std::string& folder)
        : output_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)),
          error_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)),
          folder_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const nimbal::platform::UniqueFd file(
            ::open(streams.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        // dup2 leaves close-on-exec off on the new descriptor, so a child inherits the redirected
        // streams although file itself is closed on exec.
        EXPECT_EQ(::dup2(file.get(), STDOUT_FILENO), STDOUT_FILENO);
        EXPECT_EQ(::dup2(file.get(), STDERR_FILENO), STDERR_FILENO);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    CallersSettings(const CallersSettings&) = delete;
    CallersSettings& operator=(const CallersSettings&) = delete;
    ~CallersSettings() {
        ::dup2(output_.get(), STDOUT_FILENO);
        ::dup2(error_.get(), STDERR_FILENO);
        EXPECT_EQ(::fchdir(folder_.get()), 0);
    }

private:
    nimbal::platform::UniqueFd output_;
    nimbal::platform::UniqueFd error_;
    nimbal::platform::UniqueFd folder_;
};

// Unlike utilCreateProcessWithReturnCode, the task launch leaves the working
// folder and the standard streams as the caller has them.
TEST(CreateProcess, TaskLaunchKeepsTheCallersFolderAndStreams) {
    const std::string folder = freshFolder("callers");
    // The record is written under another name and renamed when complete, so a reader that sees it
    // finds the full line. It also comes after both echoes, so waiting for it covers the streams
    // file too.
    const std::string tool = writeScript(freshFolder("program") + "/tool", R"(
echo "to standard output"; echo "to standard error" >&2
pwd > "$1.partial"; mv "$1.partial" "$1")");
    const std::string record = folder + "/record";
    {
        // The scope ends right after the launch. The child has its own copies of the folder and
        // streams, so putting the caller's back does not disturb it.
        const CallersSettings settings(folder + "/streams", folder);
        ASSERT_TRUE(utilCreateProcess(tool, {record}, false, nullptr));
    }
    ASSERT_TRUE(nimbal::test::eventually([&] { return nimbal::test::exists(record); }));
    EXPECT_EQ(readLines(record), std::vector<std::string>{folder});
    EXPECT_EQ(readLines(folder + "/streams"),
              (std::vector<std::string>{"to standard output", "to standard error"}));
}

TEST(CreateProcess, LogsThePathAndEachArgumentBeforeTheTaskLaunch) {
    const std::string tool = writeScript(freshFolder("logged") + "/tool", "exit 0");
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {"-v", "two words"}, false, nullptr));
    EXPECT_EQ(nimbal::test::utilRecords(log),
              (std::vector<UtilRecord>{{"DEBUG", "Launch Process at path " + tool},
                                       {"DEBUG", "Launch Process With Arg 0 : -v"},
                                       {"DEBUG", "Launch Process With Arg 1 : two words"},
                                       {"INFO", "Launch Process With Task "}}));
}

// What the thread routine saw.
struct RoutineCall {
    std::mutex mutex;
    std::condition_variable called;
    bool done = false;
    std::intptr_t argument = 0;
    std::thread::id thread;
};

// Shared through a static because the routine's one argument is taken up by the process id and
// cannot carry a pointer to the test's data.
RoutineCall& routineCall() {
    static RoutineCall call;
    return call;
}

void* recordCall(void* argument) {
    RoutineCall& call = routineCall();
    const std::lock_guard<std::mutex> lock(call.mutex);
    call.argument = reinterpret_cast<std::intptr_t>(argument);
    call.thread = std::this_thread::get_id();
    call.done = true;
    call.called.notify_all();
    return nullptr;
}

TEST(CreateProcess, ThreadRoutineGetsTheChildsProcessIdOnANewThread) {
    const std::string folder = freshFolder("routine");
    const std::string tool = writeScript(folder + "/tool", R"(echo $$ > "$1"; exit 0)");
    ASSERT_TRUE(utilCreateProcess(tool, {folder + "/pid"}, false, recordCall));
    RoutineCall& call = routineCall();
    std::unique_lock<std::mutex> lock(call.mutex);
    // The predicate covers a routine that ran before the wait began: done is already true and no
    // notification is needed. Ten seconds bound the wait if the call does not come.
    ASSERT_TRUE(call.called.wait_for(lock, std::chrono::seconds(10), [&] { return call.done; }));
    EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.argument, nimbal::test::pidFromFile(folder + "/pid"));
}

TEST(CreateProcess, TaskLaunchWithoutADisplayFailsTheFrontRequestButTheLaunchStands) {
    const nimbal::test::ScopedEnvironment noDisplay("DISPLAY", nullptr);
    const nimbal::test::DeepFolder deep("nodisplay");
    const std::string tool = deep.script("tool", R"(echo $$ > "$1"; exec sleep 60)");
    const std::string pidFile = deep.top() + "/pid";
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {pidFile}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(pidFile);
    ASSERT_GT(pid, 0);
    const std::string id = std::to_string(pid);
    const std::vector<UtilRecord> records = nimbal::test::utilRecords(log);
    // Two request records, one warning and four from the task launch make 7; the count is asserted
    // first because the indexing below relies on it.
    ASSERT_EQ(records.size(), 7u) << ::testing::PrintToString(records);
    EXPECT_EQ(records[0], (UtilRecord{"DEBUG", "Launch Process at path " + tool}));
    EXPECT_EQ(records[1], (UtilRecord{"DEBUG", "Launch Process With Arg 0 : " + pidFile}));
    EXPECT_EQ(records[2].level, "WARN"); // the path cannot be resolved
    EXPECT_EQ(std::vector<UtilRecord>(records.begin() + 3, records.end()),
              (std::vector<UtilRecord>{
                  {"INFO", "Launch Process With Task "},
                  {"INFO", "Launching process .... " + id},
                  {"INFO", "Bring to front process .... " + id},
                  {"WARN", "Failed bring front... took much time to Launch Process " + tool}}));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

TEST(CreateProcess, TaskLaunchOfAProcessThatEndsAtOnceIsReportedButTheLaunchStands) {
    // The program ends without showing a window, so the deadline is cut to 300 milliseconds to
    // keep the test short.
    const nimbal::test::ShortDeadline deadline(std::chrono::milliseconds(300));
    const nimbal::test::DeepFolder deep("gone");
    const std::string tool = deep.script("tool", "exit 0");
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {}, true, nullptr));
    EXPECT_TRUE(log.has("WARN", "Failed bring front... took much time to Launch Process " + tool));
}

// Without a display the activating launch still stands, and the failed
// front request in the background is not reported.
TEST(CreateProcess, ActivatingLaunchWithoutADisplayLogsOnlyTheRequest) {
    const nimbal::test::ScopedEnvironment noDisplay("DISPLAY", nullptr);
    const std::string folder = freshFolder("nodisplay-activating");
    const std::string tool = writeScript(folder + "/tool", R"(echo $$ > "$1"; exec sleep 60)");
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {folder + "/pid"}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(folder + "/pid");
    ASSERT_GT(pid, 0);
    // Waiting for the thread to end comes before the log is read, so a report it made on its way
    // out would show up as an extra record.
    EXPECT_TRUE(nimbal::test::eventually([] {
        return nimbal::test::blockedSignalsOfThreads("nimbal-activate").empty();
    })) << "the front request gives up at once";
    EXPECT_EQ(
        nimbal::test::utilRecords(log),
        (std::vector<UtilRecord>{{"DEBUG", "Launch Process at path " + tool},
                                 {"DEBUG", "Launch Process With Arg 0 : " + folder + "/pid"}}));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

} // namespace
