#pragma once

namespace nimbal::platform {

// One lock for the two ways the library changes who a thread is. Switching
// the effective uid (EffectiveUserSwitch, user_ids.h) is process-wide: the
// C library has every thread take the new ids, and the kernel resets each
// thread's fsuid with them. A FileIdentity (file_identity.h) gives one
// thread another user's fsuid and groups. A switch in the middle of another
// thread's file identity would reset that identity, to the user's ids while
// it lasts (so giving root's groups back fails) and to root's when it ends
// (so files meant for the user are created as root); so a switch waits
// until no other thread holds an identity, and an identity waits while a
// switch lasts. Whoever must see root's ids stay put for a while (the
// opening of root's lock files) holds the steady side too.
//
// Both holds nest on one thread. A thread that holds the steady side cannot
// switch (it would reset its own identity, and waiting would be waiting for
// itself): its switch is refused. A switching thread may take the steady
// side as well. A child forked while some thread holds either side starts
// with only what its forking thread held.

// While it lives, no other thread switches the process's effective ids.
class SteadyIdentityHold {
public:
    SteadyIdentityHold();
    ~SteadyIdentityHold();
    SteadyIdentityHold(const SteadyIdentityHold&) = delete;
    SteadyIdentityHold& operator=(const SteadyIdentityHold&) = delete;

private:
    bool locked_ = false;
};

// While it lives and was granted, this thread alone may change the
// process's effective ids; no other thread holds the steady side.
class IdentitySwitchHold {
public:
    IdentitySwitchHold();
    ~IdentitySwitchHold();
    IdentitySwitchHold(const IdentitySwitchHold&) = delete;
    IdentitySwitchHold& operator=(const IdentitySwitchHold&) = delete;

    // False when the thread holds the steady side itself.
    bool granted() const { return granted_; }

private:
    bool granted_ = false;
    bool locked_ = false;
};

// Whether the calling thread holds the steady side.
bool holdsSteadyIdentity();

} // namespace nimbal::platform
