#pragma once

#include <functional>

namespace nimbal::test {

// Runs `body` in a forked child and returns its exit status (what `body`
// returned, 128 + signal when it was killed, -1 when it hung). The child
// leaves with _exit: the parent's singletons are not torn down in it.
int runForked(const std::function<int()>& body, int timeoutSeconds = 60);

} // namespace nimbal::test
