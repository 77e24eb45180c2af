#pragma once

#include <cstddef>

namespace nimbal::platform {

// Starts `routine(argument)` on a detached thread of the library's own,
// named `name` (at most 15 characters; text that lives as long as the
// program). The thread starts with every signal blocked, so that none of
// the host's signals is ever delivered to it; the calling thread's mask is
// as it was when this returns. `stackBytes` 0 keeps the default stack size.
// False when no thread could be made; the routine then never runs.
bool startDetachedThread(void* (*routine)(void*), void* argument, const char* name,
                         std::size_t stackBytes = 0);

} // namespace nimbal::platform
