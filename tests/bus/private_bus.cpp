/*
 * Provides the buses that the tests run against: a real dbus-daemon, an address with no socket
 * behind it, and a socket that never answers. Each one puts its address into the process
 * environment, where the last one set up wins, so clients must connect after it. The daemon is
 * controlled by signals to its pid, and its address is read from the file that receives its
 * output.
 */
#include "private_bus.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

namespace nimbal::test {
namespace {

// The daemon prints its address once it listens.
std::string waitForAddress(const std::string& addressFile) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = exists(addressFile) ? readFile(addressFile) : "";
        const auto end = text.find('\n');
        // The newline shows that the whole address has been written. A read that catches only part
        // of the line finds none and polls again.
        if (end != std::string::npos) {
            return text.substr(0, end);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the private dbus-daemon did not start");
}

} // namespace

PrivateBus::PrivateBus() {
    const std::string folder = freshFolder("bus");
    const std::string addressFile = folder + "/address";
    ChildOptions options;
    options.standardOutputFile = addressFile;
    // --nofork keeps the daemon in the spawned process, so daemon_ is the pid that the later
    // signals must reach.
    daemon_ = spawnChild(
        {"/usr/bin/dbus-daemon", std::string("--config-file=") + NIMBAL_PRIVATE_BUS_CONFIG,
         "--address=unix:path=" + folder + "/socket", "--print-address", "--nofork"},
        options);
    try {
        address_ = waitForAddress(addressFile);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the daemon has to
        // be ended here.
        stop();
        throw;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    stop();
}

void PrivateBus::stop() {
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::kill(daemon_, SIGCONT); // a paused daemon ends only once resumed
        waitForChild(daemon_, 10);
        // Makes a second call do nothing, as when the destructor follows an explicit stop().
        daemon_ = -1;
    }
}

void PrivateBus::pause() {
    if (daemon_ <= 0 || ::kill(daemon_, SIGSTOP) != 0) {
        throw std::runtime_error("cannot pause the private dbus-daemon");
    }
    int status = 0;
    pid_t reported = 0;
    do {
        // SIGSTOP takes effect asynchronously, so this waits until the stop is reported; otherwise
        // the daemon might still read a little more. If the daemon has exited instead, the first
        // pass collects that and the next returns -1, which ends the loop and throws below.
        reported = ::waitpid(daemon_, &status, WUNTRACED);
    } while (reported == daemon_ && !WIFSTOPPED(status));
    if (reported != daemon_) {
        throw std::runtime_error("the private dbus-daemon did not stop");
    }
}

void PrivateBus::resume() {
    if (daemon_ > 0) {
        ::kill(daemon_, SIGCONT);
    }
}

void pointAtMissingBus() {
    const std::string socket = freshFolder("nobus") + "/socket";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
}

SilentBus::SilentBus() : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const std::string path = freshFolder("silentbus") + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null. With the 108 bytes that Linux gives sun_path,
    // a path of 107 characters fits and one of 108 is refused.
    if (!socket_ || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("cannot make the silent bus socket");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Nothing ever accepts: the kernel completes connections into the backlog by itself, so
    // clients connect and then get no reply.
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on the silent bus socket");
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
}

} // namespace nimbal::test
