/*
 * Plants copies of programs in a sandbox folder whose path names the notifier, and runs and
 * watches child processes for the shutdown tests. Each copy is made on first request and its path
 * reused afterwards. A child's output goes to a file, which is polled for expected lines, while
 * its process id serves the liveness check and the final wait. That id is cleared once the child
 * has been waited for, which settles what later calls do.
 */
#include "notifier_processes.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace nimbal::test {
namespace {

std::string copyIntoNotifierBundle(const std::string& program, const std::string& name) {
    const std::string folder = sandbox().folder + "/KVN Updates Notifier.app/Contents/MacOS";
    makeFolders(folder);
    std::string copy = folder + "/" + name;
    // Without overwrite_existing, copy_file throws when the target is already there.
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

} // namespace

const std::string& notifierCopy() {
    static const std::string copy =
        copyIntoNotifierBundle(NIMBAL_TEST_NOTIFIER, "nimbal_test_notifier");
    return copy;
}

const std::string& bystanderCopy() {
    static const std::string copy = copyIntoNotifierBundle("/bin/sleep", "sleep");
    return copy;
}

const std::string& toolCopy() {
    static const std::string copy = copyIntoNotifierBundle(NIMBAL_TOOL, "nimbal");
    return copy;
}

ChildProgram::ChildProgram(const std::string& executable, const std::string& argument, int asUser) {
    // Numbers the output files across all instances, so the first child writes child-output-1 and
    // the second child-output-2, and neither reads the other's lines.
    static int counter = 0;
    output_ = sandbox().folder + "/child-output-" + std::to_string(++counter);
    ChildOptions options;
    options.standardOutputFile = output_;
    options.asUser = asUser;
    // A notifier run by root keeps its lock file in the sandbox's system root.
    ::setenv("NIMBAL_TEST_NOTIFIER_ROOT", sandbox().root.c_str(), 1);
    // An empty argument is left out altogether; passing it on would give the program an extra,
    // empty argv entry.
    if (argument.empty()) {
        pid_ = spawnChild({executable}, options);
    } else {
        pid_ = spawnChild({executable, argument}, options);
    }
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

// Rereads the whole file every 5 ms. The newline in the search keeps a half-written line from
// matching, but the match may start mid-line: "ready" is also found in "not ready". A child that
// ends without printing the line still costs the full 10 seconds.
bool ChildProgram::printed(const std::string& line) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (exists(output_) && readFile(output_).find(line + "\n") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool ChildProgram::running() const {
    // Looks without reaping: a killed child stays a zombie until finish().
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when the child has not ended, so only si_pid, still 0
    // then, tells the two cases apart.
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

int ChildProgram::finish(int timeoutSeconds) {
    if (pid_ <= 0) {
        return -1;
    }
    const int status = waitForChild(pid_, timeoutSeconds);
    // Once reaped, the id may be given to another process; clearing it keeps the destructor from
    // killing that one and makes a second finish() return -1 at once.
    pid_ = -1;
    return status;
}

} // namespace nimbal::test
