/*
 * Holds the one state that tests and fake libraries share. A test sets the scripts through
 * generation4 and generation5, the fake libraries read them and append what was called, and the
 * test reads the records back. reset must come before each scenario, or earlier calls and scripts
 * carry over.
 */
#include "fake_bus.h"

#include <algorithm>

namespace nimbal::test::fake_bus {
namespace {

struct State {
    Generation4Script script4;
    Generation5Script script5;
    std::vector<std::string> events;
    std::vector<SentMessage> sent4;
    std::vector<SentMessage> sent5;
    int held = 0;
};

State& state() {
    static State instance;
    return instance;
}

} // namespace

void reset() {
    // Assigned in place, so references handed out earlier stay valid but now show the cleared
    // contents.
    state() = State{};
}

Generation4Script& generation4() {
    return state().script4;
}

Generation5Script& generation5() {
    return state().script5;
}

const std::vector<std::string>& events() {
    return state().events;
}

const std::vector<SentMessage>& sent4() {
    return state().sent4;
}

const std::vector<SentMessage>& sent5() {
    return state().sent5;
}

int heldInstances() {
    return state().held;
}

int countOf(const std::string& event) {
    return static_cast<int>(std::count(state().events.begin(), state().events.end(), event));
}

void recordPause(std::chrono::microseconds length) {
    // A wait of 50 milliseconds becomes "pause 50000".
    record("pause " + std::to_string(length.count()));
}

void record(const std::string& event) {
    state().events.push_back(event);
}

void recordSent4(const std::string& type, const std::string& payload) {
    state().sent4.push_back({type, payload});
}

void recordSent5(const std::string& type, const std::string& payload) {
    state().sent5.push_back({type, payload});
}

void changeHeldInstances(int change) {
    state().held += change;
}

} // namespace nimbal::test::fake_bus
