#pragma once

#include <chrono>

namespace nimbal::bridge {

// Blocks the calling thread; the generation-5 handler waits in place.
void pause(std::chrono::microseconds length);

namespace test_seam {
// Makes pause() call `replacement` instead of sleeping (null: sleep again),
// so tests can see each wait without spending it. Not exported.
using PauseFunction = void (*)(std::chrono::microseconds);
void replacePause(PauseFunction replacement);
} // namespace test_seam

} // namespace nimbal::bridge
