// How long one sign-in broadcast and one sign-out take against a private
// dbus-daemon: as a whole `nimbal` process from start to exit, and as a call
// of the library in this process. Each ends with the bridge's one 50 ms
// pause before the dispatcher is released, so the floors are measured in the
// same run, in turn with the rows: a `nimbal` process that does nothing on
// the bus, and that pause alone. --runs=N sets the samples of each row (20).
#include "bench_home.h"
#include "latency_table.h"
#include "private_daemon.h"

#include <NimbalBridge/nimbal_broadcast.h>
#include <NimbalBridge/system_root.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using nimbal::bench::LatencyTable;

constexpr std::chrono::milliseconds kReleasePause{50};

// The files by which the bridge finds both bus services installed.
bool stageBusServices(const std::string& root) {
    const char* const files[] = {
        "/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/OrvaneIPCBroker",
        "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib",
    };
    for (const char* file : files) {
        const std::filesystem::path staged = root + file;
        std::error_code error;
        std::filesystem::create_directories(staged.parent_path(), error);
        if (error || !std::ofstream(staged)) {
            return false;
        }
    }
    return true;
}

LatencyTable::Duration timeOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return Clock::now() - start;
}

int runTool(const std::string& root, std::initializer_list<const char*> arguments) {
    std::vector<const char*> argv{NIMBAL_TOOL, "--root", root.c_str()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(nullptr);
    return nimbal::bench::runChild(argv.data());
}

struct Options {
    int runs = 20;
};

bool parseOptions(int argc, char** argv, Options& options) {
    const std::string prefix = "--runs=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        char* end = nullptr;
        const long runs = std::strtol(argument.c_str() + prefix.size(), &end, 10);
        if (*end != '\0' || runs > 1000) {
            return false;
        }
        options.runs = static_cast<int>(runs);
    }
    return options.runs > 0;
}

// One sample of every row, the floors among them, so that a busy moment of
// the machine falls on all rows alike.
bool sampleRound(const std::string& root, LatencyTable& processes, LatencyTable& calls) {
    int failures = 0;
    processes.add("nimbal uuid", timeOf([&] { failures += runTool(root, {"uuid"}) != 0; }));
    processes.add("nimbal broadcast", timeOf([&] {
                      failures += runTool(root, {"broadcast", "--status", "signedIn", "--caller",
                                                 "installer"}) != 0;
                  }));
    processes.add("nimbal signout", timeOf([&] {
                      failures += runTool(root, {"signout", "--status", "signedOut"}) != 0;
                  }));
    calls.add("50 ms pause", timeOf([] { std::this_thread::sleep_for(kReleasePause); }));
    calls.add("broadcastNimbalEvent", timeOf([&] {
                  failures +=
                      !broadcastNimbalEvent(nullptr, "signedIn", "installer", nullptr, nullptr);
              }));
    calls.add("broadcastNimbalEventForSignout",
              timeOf([&] { failures += !broadcastNimbalEventForSignout(nullptr, "signedOut"); }));
    return failures == 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--runs=N]\n", argv[0]);
        return 2;
    }
    if (!nimbal::bench::makeBenchHome("nimbal-broadcast-bench")) {
        std::fprintf(stderr, "cannot make the benchmark's HOME\n");
        return 1;
    }
    const std::string& home = nimbal::bench::benchHome();
    const std::string root = home + "/root";
    const nimbal::bench::PrivateDaemon bus(home);
    if (!stageBusServices(root) || !nimbal::platform::setSystemRoot(root) || !bus.running()) {
        std::fprintf(stderr, "cannot stage the services or start the private bus\n");
        return 1;
    }
    LatencyTable processes;
    LatencyTable calls;
    bool failed = false;
    for (int run = 0; run < options.runs; ++run) {
        failed = !sampleRound(root, processes, calls) || failed;
    }
    processes.print("nimbal uuid");
    std::printf("\n");
    calls.print("50 ms pause");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (failed) {
        std::fprintf(stderr, "a broadcast failed\n");
        return 1;
    }
    return 0;
}
