/*
 * Sends one broadcast and works out per generation whether it went out, by listening on the bus
 * for the message itself. A map from generation to outcome text carries the state: empty means
 * installed, "send failed" means still awaited, and "sent" means seen on the bus. Presence is
 * checked first, then the listener subscribes, then the send runs, and only then are arrivals
 * awaited.
 */
#include "nimbal/broadcast_report.h"

#include "bus/bus_listener.h"

#include <NimbalBridge/nimbal_bus_presence.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
            // Starts out as a failure and is changed only by an arrival, so a timeout needs no
            // further step. `error` is negated because strerror takes positive numbers.
            outcome =
                listener ? "send failed" : std::string("bus unreachable: ") + std::strerror(-error);
        }
    }
    // A refusal ends the run before any per-generation line is printed.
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
    // One arrival is enough: with 4 "sent" and 5 "not installed" the result is 0.
    return anySent ? 0 : kExitFailed;
}

} // namespace nimbal::tool
