#pragma once

#include <string>
#include <sys/types.h>

namespace nimbal::bench {

// A dbus-daemon of the benchmark's own, listening on a socket in `folder`,
// configured like the system bus for signals. While it runs,
// DBUS_SYSTEM_BUS_ADDRESS of this process and its children names it.
class PrivateDaemon {
public:
    explicit PrivateDaemon(const std::string& folder);
    ~PrivateDaemon();
    PrivateDaemon(const PrivateDaemon&) = delete;
    PrivateDaemon& operator=(const PrivateDaemon&) = delete;

    // False when the daemon did not start or print its address.
    bool running() const { return !address_.empty(); }

private:
    pid_t daemon_ = -1;
    std::string address_;
};

// Runs `argv` as a child with this process's environment, its output
// thrown away, and waits for it;
// its exit status, or -1 when it could not be started or did not exit.
int runChild(const char* const* argv);

} // namespace nimbal::bench
