#pragma once

#include <chrono>

// For the notifier shutdown's tests only: shortens its two waits, so that a
// stubborn notifier is not waited for half a minute in every test. Not
// exported from the shared library.
namespace nimbal::util::test_seam {

// The polite wait after the notification and the final wait after the kill,
// from now on.
void setNotifierWaits(std::chrono::milliseconds polite, std::chrono::milliseconds final);

// Back to 30 and 2 seconds.
void resetNotifierWaits();

} // namespace nimbal::util::test_seam
