#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// `nimbal monitor` running as a child process, its output and error kept in
// files of the sandbox.
class MonitorProcess {
public:
    explicit MonitorProcess(const std::vector<std::string>& options);
    ~MonitorProcess();
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    // True once the monitor said it is subscribed (false if it ended first).
    bool waitUntilListening();
    // Its exit status, as waitForChild gives it.
    int finish(int timeoutSeconds = 30);
    std::vector<std::string> lines() const;
    std::string errors() const;

private:
    std::string output_;
    std::string errorOutput_;
    pid_t pid_ = -1;
};

} // namespace nimbal::test
