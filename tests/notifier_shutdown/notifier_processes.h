#pragma once

#include <string>
#include <sys/types.h>

namespace nimbal::test {

// The test notifier copied to a path that names the update notifier in a
// folder, not in the file name: <sandbox>/KVN Updates Notifier.app/Contents/
// MacOS/nimbal_test_notifier. Made once per test process.
const std::string& notifierCopy();

// A process of the sandbox's "KVN Updates Notifier.app" folder that holds no
// lock: a copy of sleep(1), which the forced shutdown kills all the same.
const std::string& bystanderCopy();

// The nimbal tool copied into the same folder, so that the caller of the
// shutdown is itself a process whose path names the notifier.
const std::string& toolCopy();

// A child process running `executable` with `arguments`, its standard output
// kept in a file of the sandbox. Killed and reaped when it goes.
class ChildProgram {
public:
    // `asUser` -1 runs it as this process's user.
    ChildProgram(const std::string& executable, const std::string& argument, int asUser = -1);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // True once its output holds `line`, within 10 seconds.
    bool printed(const std::string& line) const;
    bool running() const;
    // Waits for the end: the exit status, 128 + signal when killed, -1 when
    // it did not end within the time (it is killed then).
    int finish(int timeoutSeconds = 10);

private:
    pid_t pid_ = -1;
    std::string output_;
};

} // namespace nimbal::test
