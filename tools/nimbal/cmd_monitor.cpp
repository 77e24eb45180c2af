#include "nimbal/broadcast_report.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include "nimbal/json_output.h"

#include "bus/bus_listener.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace nimbal::tool {
namespace {

struct MonitorOptions {
    long count = 0;   // 0: no limit
    long timeout = 0; // seconds; 0: none
    bool json = false;
};

// The text with backslashes and control characters written as escapes, so
// that one message stays on one line.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char character : text) {
        // Where char is signed, bytes of UTF-8 text are negative and would pass the test for <
        // 0x20. As unsigned values they are left as they are.
        const auto byte = static_cast<unsigned char>(character);
        // The backslash is doubled so that the result stays unambiguous: a real line feed gives
        // \n, while a backslash followed by an n gives \\n.
        if (character == '\\') {
            out += "\\\\";
        } else if (character == '\n') {
            out += "\\n";
        } else if (character == '\t') {
            out += "\\t";
        } else if (character == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Room for a backslash, the x, two digits and the closing null; byte 0x1b becomes
            // \x1b.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += character;
        }
    }
    return out;
}

void printMessage(const bus::ReceivedMessage& message, bool json) {
    if (json) {
        printJsonLine({{"generation", message.generation},
                       {"client", message.client},
                       {"type", message.type},
                       {"payload", message.payload}});
        return;
    }
    std::printf("%d %s %s\n", message.generation, escaped(message.type).c_str(),
                escaped(message.payload).c_str());
    // Makes each message reach a pipe at once instead of waiting for a full buffer.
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
            printMessage(*message, options.json);
            ++received;
        } else if (!listener.connected()) {
            return failure(kMonitorCommand,
                           "the connection to the bus at " + systemBusAddress() + " was lost");
        }
    }
    return 0;
}

int runMonitor(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kMonitorCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    const auto count = numberOption(kMonitorCommand, *line, "count", 1, LONG_MAX, 0, status);
    const auto timeout =
        count ? numberOption(kMonitorCommand, *line, "timeout", 1, INT_MAX, 0, status) : count;
    if (!timeout) {
        return status;
    }
    const MonitorOptions options{*count, *timeout, line->has("json")};
    int error = 0;
    const auto listener = bus::BusListener::subscribe(error);
    if (!listener) {
        return failure(kMonitorCommand, "cannot listen on the system bus at " + systemBusAddress() +
                                            ": " + std::strerror(-error));
    }
    // Scripts wait for this line before they start sending.
    std::fprintf(stderr, "nimbal monitor: listening\n");
    return printMessages(*listener, options);
}

} // namespace

const Command kMonitorCommand{
    "monitor",
    "[--count N] [--timeout SECONDS] [--json]",
    "print '<generation> <type> <payload>' for each generation-4 and -5 bus message,\n"
    "control characters and backslashes escaped (\\n, \\t, \\r, \\\\, \\xHH), or\n"
    "with --json one JSON object per line; exit 0 after N messages (or at the\n"
    "timeout when no count is given), 1 when the timeout comes first or the\n"
    "system bus cannot be reached",
    "nimbal monitor --count 2 --timeout 10",
    runMonitor,
    {{"count", "N", "end after N messages"},
     {"timeout", "SECONDS", "end after SECONDS"},
     {"json", nullptr, "one JSON object per message and line"}}};

} // namespace nimbal::tool
