#include "nimbal/broadcast_report.h"

#include "nimbal/command_line.h"

#include "bus/bus_listener.h"

#include <NimbalBridge/nimbal_bus_presence.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace nimbal::tool {
namespace {

// How long the tool listens for its own messages; they arrive in
// milliseconds on a working bus.
constexpr std::chrono::milliseconds kArrival(2000);

// An empty answer means installed; other text is the outcome to report. Generation 4 asks for the
// service manager, any other number for the broker.
std::string presenceOf(int generation) {
    if (generation == 4) {
        return orvane::nimbal::api::IsServiceManagerInstalled() ? "" : "not installed";
    }
    const int broker = orvane::nimbal::api5::IsOrvaneIPCBrokerInstalled();
    if (broker == orvane::nimbal::api5::kIPCBrokerInstalled) {
        return "";
    }
    return broker == orvane::nimbal::api5::kIPCBrokerMissing ? "not installed"
                                                             : "the service check failed";
}

// Marks as "sent" each awaited generation whose message arrives in time.
void awaitArrivals(bus::BusListener& listener, std::map<int, std::string>& outcomes) {
    // One deadline covers all generations together, so several silent ones do not add up their
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + kArrival;
    const auto awaited = [&outcomes] {
        return std::any_of(outcomes.begin(), outcomes.end(),
                           [](const auto& entry) { return entry.second == "send failed"; });
    };
    while (awaited()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left also ends the wait.
        if (left.count() <= 0) {
            return;
        }
        const auto message = listener.next(left);
        if (!message) {
            return;
        }
        // find, not operator[], keeps a message of a generation nobody asked about from adding an
        // entry to the report.
        auto found = outcomes.find(message->generation);
        if (found != outcomes.end() && found->second == "send failed") {
            found->second = "sent";
        }
    }
}

} // namespace

std::string systemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? address
                                                  : "unix:path=/run/dbus/system_bus_socket";
}

std::optional<char> markupCharacterIn(const std::string& text) {
    const std::size_t at = text.find_first_of("<>&\"'");
    return at == std::string::npos ? std::nullopt : std::optional<char>(text[at]);
}

int refuseMarkup(const Command& command, const ParsedLine& line,
                 const std::vector<const char*>& names) {
    for (const char* name : names) {
        const std::string* value = line.value(name);
        if (value == nullptr) {
            continue;
        }
        if (const auto character = markupCharacterIn(*value)) {
            return usageError(
                command, std::string("--") + name + " holds the character " +
                             (*character == '\'' ? "\"'\"" : std::string("'") + *character + "'") +
                             ", which the message's XML cannot carry as it is sent");
        }
    }
    return 0;
}

int broadcastAndReport(const Command& command, const std::vector<int>& generations,
                       const std::function<bool()>& send) {
    std::map<int, std::string> outcomes;
    bool anyInstalled = false;
    for (const int generation : generations) {
        outcomes[generation] = presenceOf(generation);
        anyInstalled = anyInstalled || outcomes[generation].empty();
    }
    int error = 0;
    // Listening starts before the send, so that no message can pass unseen.
    const auto listener = anyInstalled ? bus::BusListener::subscribe(error) : nullptr;
    for (auto& [generation, outcome] : outcomes) {
        if (outcome.empty()) {
            outcome = listener
                          ? "send failed"
                          : "bus unreachable: " + systemBusAddress() + ": " + std::strerror(-error);
        }
    }
    if (!send()) {
        std::fprintf(stderr, "nimbal: %s: the library refused the message: no status given\n",
                     command.name);
        return kExitFailed;
    }
    if (listener) {
        awaitArrivals(*listener, outcomes);
    }
    bool anySent = false;
    for (const auto& [generation, outcome] : outcomes) {
        std::fprintf(stderr, "nimbal: %s: generation %d: %s\n", command.name, generation,
                     outcome.c_str());
        anySent = anySent || outcome == "sent";
    }
    return anySent ? 0 : kExitFailed;
}

} // namespace nimbal::tool
