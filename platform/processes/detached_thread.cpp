#include "platform/processes/detached_thread.h"

#include <csignal>
#include <memory>
#include <pthread.h>

namespace nimbal::platform {
namespace {

// Owns the attributes of one thread: detached, with the stack asked for.
class DetachedAttributes {
public:
    explicit DetachedAttributes(std::size_t stackBytes)
        : ready_(::pthread_attr_init(&attributes_) == 0) {
        if (ready_) {
            ready_ =
                ::pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED) == 0 &&
                (stackBytes == 0 || ::pthread_attr_setstacksize(&attributes_, stackBytes) == 0);
        }
    }
    DetachedAttributes(const DetachedAttributes&) = delete;
    DetachedAttributes& operator=(const DetachedAttributes&) = delete;
    ~DetachedAttributes() { ::pthread_attr_destroy(&attributes_); }

    bool ready() const { return ready_; }
    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_{};
    bool ready_;
};

// Blocks every signal on the calling thread while it lives; a new thread
// inherits the mask it is created with.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
    const char* name;
};

// The thread names itself: a detached thread may be gone before its creator
// could name it.
void* runNamed(void* start) {
    const std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart*>(start));
    ::pthread_setname_np(::pthread_self(), owned->name);
    return owned->routine(owned->argument);
}

} // namespace

bool startDetachedThread(void* (*routine)(void*), void* argument, const char* name,
                         std::size_t stackBytes) {
    const DetachedAttributes attributes(stackBytes);
    if (!attributes.ready()) {
        return false;
    }
    auto start = std::make_unique<ThreadStart>(ThreadStart{routine, argument, name});
    const AllSignalsBlocked blocked;
    pthread_t thread{};
    if (::pthread_create(&thread, attributes.get(), runNamed, start.get()) != 0) {
        return false;
    }
    (void)start.release();
    return true;
}

} // namespace nimbal::platform
