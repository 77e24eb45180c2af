#pragma once

#include "platform/base/unique_fd.h"

#include <string>
#include <sys/types.h>

namespace nimbal::test {

// A dbus-daemon of the test's own, configured like the system bus for
// signals and listening on a socket in the sandbox. While it runs,
// DBUS_SYSTEM_BUS_ADDRESS of the test process (and of the children it
// starts) points at it; stopping it leaves the variable naming the dead
// socket, so nothing ever reaches the machine's real system bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    void stop();

    // Stops the daemon in its tracks (SIGSTOP), as a bus that hangs: its
    // connections stay open, but it reads from none of them until resumed.
    void pause();
    void resume();

private:
    pid_t daemon_ = -1;
    std::string address_;
};

// Points DBUS_SYSTEM_BUS_ADDRESS at a socket where no bus listens.
void pointAtMissingBus();

// A socket that takes connections and never answers them, as a bus that
// hangs would: a client connects and then waits for its greeting in vain.
class SilentBus {
public:
    SilentBus();

private:
    platform::UniqueFd socket_;
};

} // namespace nimbal::test
