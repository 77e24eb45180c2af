/*
 * Sleeps for the given length, unless a process-wide replacement is set, which then receives the
 * length instead.
 */
#include "bridge/pause.h"

#include <atomic>
#include <thread>

namespace nimbal::bridge {
namespace {

std::atomic<test_seam::PauseFunction>& replacementPause() {
    static std::atomic<test_seam::PauseFunction> instance{nullptr};
    return instance;
}

} // namespace

void pause(std::chrono::microseconds length) {
    // Loaded once, so a concurrent reset to null cannot fall between test and call.
    if (const test_seam::PauseFunction replacement = replacementPause().load()) {
        replacement(length);
        return;
    }
    std::this_thread::sleep_for(length);
}

void test_seam::replacePause(PauseFunction replacement) {
    replacementPause().store(replacement);
}

} // namespace nimbal::bridge
