#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include "bus/bus_listener.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace nimbal::tool {
namespace {

struct MonitorOptions {
    long count = 0;   // 0: no limit
    long timeout = 0; // seconds; 0: none
};

// The options; nothing for anything else, and an option name the command
// does not take in `unknown`.
std::optional<MonitorOptions> parseMonitorOptions(const Arguments& arguments,
                                                  std::string& unknown) {
    MonitorOptions options;
    for (std::size_t at = 0; at < arguments.size(); at += 2) {
        const bool known = arguments[at] == "--count" || arguments[at] == "--timeout";
        if (!known) {
            unknown = looksLikeOption(arguments[at]) ? arguments[at] : "";
            return std::nullopt;
        }
        if (at + 1 >= arguments.size()) {
            return std::nullopt;
        }
        const auto value = parseNumber(arguments[at + 1]);
        if (!value || *value < 1) {
            return std::nullopt;
        }
        if (arguments[at] == "--count") {
            options.count = *value;
        } else if (arguments[at] == "--timeout") {
            options.timeout = *value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void printMessage(const bus::ReceivedMessage& message) {
    std::printf("%d %s %s\n", message.generation, message.type.c_str(), message.payload.c_str());
    std::fflush(stdout);
}

// Prints messages until `options.count` arrived or the time is up; the
// exit code as the usage text states it.
int printMessages(bus::BusListener& listener, const MonitorOptions& options) {
    using Clock = std::chrono::steady_clock;
    const bool limited = options.timeout > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeout);
    long received = 0;
    while (options.count == 0 || received < options.count) {
        const auto wait =
            limited ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    : std::chrono::milliseconds(std::chrono::hours(1));
        if (wait.count() <= 0) {
            return options.count == 0 ? 0 : kExitFailed;
        }
        const auto message = listener.next(wait);
        if (message) {
            printMessage(*message);
            ++received;
        } else if (!listener.connected()) {
            std::fprintf(stderr, "nimbal monitor: the bus connection was lost\n");
            return kExitFailed;
        }
    }
    return 0;
}

int runMonitor(const GlobalOptions& /*options*/, const Arguments& arguments) {
    std::string unknown;
    const auto options = parseMonitorOptions(arguments, unknown);
    if (!options) {
        return unknown.empty() ? usageError(kMonitorCommand)
                               : unknownOption(kMonitorCommand, unknown);
    }
    int error = 0;
    const auto listener = bus::BusListener::subscribe(error);
    if (!listener) {
        std::fprintf(stderr, "nimbal monitor: cannot listen on the system bus: %s\n",
                     std::strerror(-error));
        return kExitFailed;
    }
    // Scripts wait for this line before they start sending.
    std::fprintf(stderr, "nimbal monitor: listening\n");
    return printMessages(*listener, *options);
}

} // namespace

const Command kMonitorCommand{
    "monitor", "[--count N] [--timeout SECONDS]",
    "print '<generation> <type> <payload>' for each generation-4 and -5 bus message;\n"
    "exit 0 after N messages (or at the timeout when no count is given),\n"
    "1 when the timeout comes first or the system bus cannot be reached",
    "nimbal monitor --count 2 --timeout 10", runMonitor};

} // namespace nimbal::tool
