#include "platform/processes/thread_id.h"

#include <pthread.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// Asked of the kernel once per thread. A forked child is its own process
// with a thread of another id, and its one thread is the one that forked, so
// that thread forgets the id it kept.
thread_local long keptId = 0;

void forgetInChild() {
    keptId = 0;
}

} // namespace

long currentThreadId() {
    if (keptId != 0) {
        return keptId;
    }
    // Registered before any id is kept, so no fork can come between.
    static const bool forgetsOnFork = ::pthread_atfork(nullptr, nullptr, forgetInChild) == 0;
    const long id = static_cast<long>(::gettid());
    if (forgetsOnFork) {
        keptId = id;
    }
    return id;
}

} // namespace nimbal::platform
