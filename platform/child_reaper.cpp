#include "platform/child_reaper.h"

#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <sys/wait.h>

// Each child that nobody waits for gets a small thread of its own that waits
// for exactly that process id. Waiting for one id never takes a child of the
// host's (as waitpid(-1) would), needs no SIGCHLD handler (the disposition
// belongs to the host), and keeps no list that a fork or the end of the
// process could leave half-updated. The cost is one mostly idle thread per
// running child, and the installer starts few children at a time.
//
// The id stays reserved for the child until its thread reaps it, and that
// happens only once the child has ended and its owner (SpawnedChild) has let
// go of it; see SpawnedChild for when each caller does so.

namespace nimbal::platform {
namespace {

constexpr std::size_t kReaperStackBytes = 128 * 1024;

void* waitForChild(void* argument) {
    const auto pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Owns the attributes of the reaper threads: detached, with a small stack.
class ReaperThreadAttributes {
public:
    ReaperThreadAttributes() : ready_(::pthread_attr_init(&attributes_) == 0) {
        if (ready_) {
            ::pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED);
            ::pthread_attr_setstacksize(&attributes_, kReaperStackBytes);
        }
    }
    ReaperThreadAttributes(const ReaperThreadAttributes&) = delete;
    ReaperThreadAttributes& operator=(const ReaperThreadAttributes&) = delete;
    ~ReaperThreadAttributes() {
        if (ready_) {
            ::pthread_attr_destroy(&attributes_);
        }
    }

    bool ready() const { return ready_; }
    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_{};
    bool ready_;
};

} // namespace

void reapWhenExited(pid_t pid) {
    const ReaperThreadAttributes attributes;
    if (!attributes.ready()) {
        return;
    }
    // Without a thread (the system is out of them) the child is left as it
    // is; it then stays a zombie until the host ends.
    // The id travels in the thread's argument itself, so nothing is allocated
    // that a thread which never starts would leave behind.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* const argument = reinterpret_cast<void*>(static_cast<std::intptr_t>(pid));
    pthread_t thread{};
    if (::pthread_create(&thread, attributes.get(), waitForChild, argument) == 0) {
        ::pthread_setname_np(thread, "nimbal-reaper");
    }
}

} // namespace nimbal::platform
