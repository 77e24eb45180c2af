#include "util_process/process_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_process.h>

#include <gtest/gtest.h>

#include "platform/base/unique_fd.h"
#include "platform/files/file_tree.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::TamisLog;
using nimbal::test::UtilRecord;
using nimbal::test::writeScript;

// An Xvfb server of the suite's own on a free display number, which the
// server picks and writes to a pipe (-displayfd).
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        nimbal::platform::UniqueFd reading(ends[0]);
        nimbal::platform::UniqueFd writing(ends[1]);
        server_ = ::fork();
        if (server_ == 0) {
            ::dup2(writing.get(), 3);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                     "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        writing.reset();
        std::string number;
        char c = 0;
        while (::read(reading.get(), &c, 1) == 1 && c != '\n') {
            number += c;
        }
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            int status = 0;
            ::waitpid(server_, &status, 0);
        }
    }

    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The process id a window carries, if any.
std::optional<unsigned long> windowPid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    std::optional<unsigned long> pid;
    if (XGetWindowProperty(display, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
        pid = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

class BringToFront : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<VirtualDisplay>();
        pointedAt_ =
            std::make_unique<nimbal::test::ScopedEnvironment>("DISPLAY", display_->name().c_str());
    }
    static void TearDownTestSuite() {
        pointedAt_.reset();
        display_.reset();
    }

    void SetUp() override { ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start"; }

    // The process id of the window that has the input focus, if it has one.
    static std::optional<unsigned long> focusedWindowPid() {
        const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
        if (!display) {
            return std::nullopt;
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display.get(), &focus, &revert);
        if (focus == None || focus == PointerRoot) {
            return std::nullopt;
        }
        return windowPid(display.get(), focus);
    }

    static std::unique_ptr<VirtualDisplay> display_;
    static std::unique_ptr<nimbal::test::ScopedEnvironment> pointedAt_;
};

std::unique_ptr<VirtualDisplay> BringToFront::display_;
std::unique_ptr<nimbal::test::ScopedEnvironment> BringToFront::pointedAt_;

// The window program started from a script in a deep folder, so that the
// task path brings it to the front.
std::string windowScript(const nimbal::test::DeepFolder& deep) {
    return deep.script("window", std::string("exec ") + NIMBAL_X11_WINDOW + " \"$@\"");
}

// The activating launch returns once the program is started; the window
// gets the focus a moment later, and only the request is logged.
TEST_F(BringToFront, ActivatingLaunchGivesTheFocusInTheBackgroundAndLogsOnlyTheRequest) {
    const std::string pidFile = freshFolder("window") + "/pid";
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(NIMBAL_X11_WINDOW, {pidFile}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(nimbal::test::eventually(
        [&] { return focusedWindowPid() == std::optional<unsigned long>(pid); }));
    EXPECT_EQ(nimbal::test::utilRecords(log),
              (std::vector<UtilRecord>{
                  {"DEBUG", std::string("Launch Process at path ") + NIMBAL_X11_WINDOW},
                  {"DEBUG", "Launch Process With Arg 0 : " + pidFile}}));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

// The window shows up well after the process does; the front request waits
// for it within the deadline.
TEST_F(BringToFront, WindowShownAMomentLaterStillGetsTheFocus) {
    const std::string pidFile = freshFolder("late-window") + "/pid";
    ASSERT_TRUE(utilCreateProcess(NIMBAL_X11_WINDOW, {pidFile, "700"}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(nimbal::test::eventually(
        [&] { return focusedWindowPid() == std::optional<unsigned long>(pid); }));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

// The activating launch does not wait for a window: the program, which
// shows none, is still waiting for the test when the call returns, and the
// thread that looks for its window takes none of the host's signals.
TEST_F(BringToFront, ActivatingLaunchReturnsBeforeTheProgramShowsAWindow) {
    const std::string folder = freshFolder("no-window-async");
    const std::string tool = writeScript(folder + "/tool", R"(echo $$ > "$1"
i=0; while [ ! -e "$1.go" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
if [ -e "$1.go" ]; then echo released > "$1.result"; else echo gave-up > "$1.result"; fi
exec sleep 60)");
    const std::string pidFile = folder + "/pid";
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {pidFile}, true, nullptr));
    nimbal::test::writeFile(pidFile + ".go", "");
    const pid_t pid = nimbal::test::pidFromFile(pidFile);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        nimbal::test::eventually([&] { return nimbal::test::exists(pidFile + ".result"); }));
    EXPECT_EQ(nimbal::test::readLines(pidFile + ".result"), std::vector<std::string>{"released"});
    const std::vector<unsigned long long> masks =
        nimbal::test::blockedSignalsOfThreads("nimbal-activate");
    EXPECT_FALSE(masks.empty()) << "the front request is still looking for a window";
    for (const unsigned long long mask : masks) {
        EXPECT_TRUE(nimbal::test::blocksEveryStandardSignal(mask)) << std::hex << mask;
    }
    EXPECT_EQ(nimbal::test::utilRecords(log),
              (std::vector<UtilRecord>{{"DEBUG", "Launch Process at path " + tool},
                                       {"DEBUG", "Launch Process With Arg 0 : " + pidFile}}));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

TEST_F(BringToFront, TaskLaunchBringsTheWindowToTheFrontBeforeItReturns) {
    const nimbal::test::DeepFolder deep("task-window");
    const std::string program = windowScript(deep);
    const std::string pidFile = deep.top() + "/pid";
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(program, {pidFile}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(focusedWindowPid(), std::optional<unsigned long>(pid));
    EXPECT_TRUE(log.has("INFO", "Launching process .... " + std::to_string(pid)));
    EXPECT_TRUE(log.has("INFO", "Bring to front process .... " + std::to_string(pid)));
    EXPECT_FALSE(
        log.has("WARN", "Failed bring front... took much time to Launch Process " + program));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

TEST_F(BringToFront, TaskLaunchOfAProcessWithoutAWindowIsReportedAfterTheDeadline) {
    const nimbal::test::ShortDeadline deadline(std::chrono::milliseconds(500));
    const nimbal::test::DeepFolder deep("no-window");
    const std::string tool = deep.script("tool", R"(echo $$ > "$1"; exec sleep 60)");
    const TamisLog log;
    ASSERT_TRUE(utilCreateProcess(tool, {deep.top() + "/pid"}, true, nullptr));
    const pid_t pid = nimbal::test::pidFromFile(deep.top() + "/pid");
    EXPECT_TRUE(log.has("INFO", "Bring to front process .... " + std::to_string(pid)));
    EXPECT_TRUE(log.has("WARN", "Failed bring front... took much time to Launch Process " + tool));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(pid));
}

// The real deadline: on the task path, a process that never shows a window
// is given ten seconds for it.
TEST_F(BringToFront, TaskLaunchWaitsTenSecondsForAWindowThatNeverComes_TakesTenSeconds) {
    const nimbal::test::DeepFolder deep("never-window");
    const std::string tool = deep.script("tool", R"(echo $$ > "$1"; exec sleep 60)");
    const TamisLog log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(utilCreateProcess(tool, {deep.top() + "/pid"}, true, nullptr));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(13));
    EXPECT_TRUE(log.has("WARN", "Failed bring front... took much time to Launch Process " + tool));
    EXPECT_TRUE(nimbal::test::killAndSeeReaped(nimbal::test::pidFromFile(deep.top() + "/pid")));
}

// A path that names a program but cannot be resolved to an absolute one
// (longer than the system allows from the root) cannot be launched with
// activation; the plain task launch runs it instead.
TEST(UnresolvablePath, FallsBackToTheTaskLaunch) {
    const nimbal::test::ShortDeadline deadline(std::chrono::milliseconds(200));
    const nimbal::test::DeepFolder deep("deep");
    const std::string tool = deep.script("tool", "echo ran > " + deep.top() + "/marker");
    const TamisLog log;
    EXPECT_TRUE(utilCreateProcess(tool, {}, true, nullptr));
    const std::vector<UtilRecord> records = nimbal::test::utilRecords(log);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[1],
              (UtilRecord{"WARN", "Launch Process get FSRef  ErrorString (ENAMETOOLONG:File name "
                                  "too long), For file ./tool"}));
    EXPECT_EQ(records[2], (UtilRecord{"INFO", "Launch Process With Task "}));
    EXPECT_TRUE(
        nimbal::test::eventually([&] { return nimbal::test::exists(deep.top() + "/marker"); }));
}

} // namespace
