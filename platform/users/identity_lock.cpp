#include "platform/users/identity_lock.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>

namespace nimbal::platform {
namespace {

// Steady holders share the lock, a switch has it alone. Their turns
// alternate: a waiting switch keeps new steady holders out, and the end of
// a switch lets every steady holder that waited in before the next switch,
// so that neither a host that logs without pause nor one that looks the
// console user up in a loop shuts the other out.
struct LockState {
    std::mutex mutex;
    std::condition_variable changed;
    int steadyHolders = 0;
    int steadyWaiting = 0;
    int switchesWaiting = 0;
    bool switching = false;
    bool steadyTurn = false;
};

LockState& state() {
    static LockState instance;
    return instance;
}

// This thread's holds, counted so that they nest.
thread_local int steadyDepth = 0;
thread_local int switchDepth = 0;

// The lock is only ever held for a few instructions, so the forking thread
// takes it around fork; the child then counts only the holds of the one
// thread it has.
void beforeFork() {
    state().mutex.lock();
}

void inParentAfterFork() {
    state().mutex.unlock();
}

void inChildAfterFork() {
    LockState& s = state();
    // Threads that waited on it in the parent do not exist here.
    new (&s.changed) std::condition_variable();
    s.steadyHolders = steadyDepth > 0 && switchDepth == 0 ? 1 : 0;
    s.switching = switchDepth > 0;
    s.steadyWaiting = 0;
    s.switchesWaiting = 0;
    s.steadyTurn = false;
    s.mutex.unlock();
}

void registerForkHandlers() {
    static const bool registered = [] {
        (void)state();
        return ::pthread_atfork(beforeFork, inParentAfterFork, inChildAfterFork) == 0;
    }();
    (void)registered;
}

void lockSteady() {
    registerForkHandlers();
    LockState& s = state();
    std::unique_lock<std::mutex> guard(s.mutex);
    ++s.steadyWaiting;
    s.changed.wait(guard,
                   [&s] { return !s.switching && (s.switchesWaiting == 0 || s.steadyTurn); });
    --s.steadyWaiting;
    ++s.steadyHolders;
    if (s.steadyWaiting == 0) {
        s.steadyTurn = false;
    }
}

void unlockSteady() {
    LockState& s = state();
    const std::lock_guard<std::mutex> guard(s.mutex);
    if (--s.steadyHolders == 0) {
        s.changed.notify_all();
    }
}

void lockSwitch() {
    registerForkHandlers();
    LockState& s = state();
    std::unique_lock<std::mutex> guard(s.mutex);
    ++s.switchesWaiting;
    s.changed.wait(guard, [&s] { return !s.switching && s.steadyHolders == 0 && !s.steadyTurn; });
    --s.switchesWaiting;
    s.switching = true;
}

void unlockSwitch() {
    LockState& s = state();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.switching = false;
    s.steadyTurn = s.steadyWaiting > 0;
    s.changed.notify_all();
}

} // namespace

SteadyIdentityHold::SteadyIdentityHold() {
    // Within a switch of its own, or a steady hold already, the thread has
    // what it asks for.
    if (steadyDepth == 0 && switchDepth == 0) {
        lockSteady();
        locked_ = true;
    }
    ++steadyDepth;
}

SteadyIdentityHold::~SteadyIdentityHold() {
    --steadyDepth;
    if (locked_) {
        unlockSteady();
    }
}

IdentitySwitchHold::IdentitySwitchHold() {
    if (steadyDepth > 0) {
        return;
    }
    if (switchDepth == 0) {
        lockSwitch();
        locked_ = true;
    }
    ++switchDepth;
    granted_ = true;
}

IdentitySwitchHold::~IdentitySwitchHold() {
    if (!granted_) {
        return;
    }
    --switchDepth;
    if (locked_) {
        unlockSwitch();
    }
}

bool holdsSteadyIdentity() {
    return steadyDepth > 0;
}

} // namespace nimbal::platform
