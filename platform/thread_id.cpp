/*
 * Gives the kernel's id of the calling thread, not its pthread_t.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace nimbal::platform {

long currentThreadId() {
    return static_cast<long>(::gettid());
}

} // namespace nimbal::platform
