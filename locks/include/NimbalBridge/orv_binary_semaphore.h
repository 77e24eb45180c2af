#pragma once

#include <NimbalBridge/export.h>

#include <chrono>

// A lock shared by all processes that name the same key: semaphore 0 of the
// set counts attachments, semaphore 1 is the lock token. Both the attachment
// and a taken lock are undone by the system when their process dies. The
// names are older than the behaviour: tryWait is the take that waits, signal
// the take that does not.
class NIMBAL_EXPORT ORVBinarySemaphore {
public:
    ORVBinarySemaphore() = default;
    ORVBinarySemaphore(const ORVBinarySemaphore&) = delete;
    ORVBinarySemaphore& operator=(const ORVBinarySemaphore&) = delete;
    ~ORVBinarySemaphore() = default;

    // Joins (or makes) the set of the key; waits only a moment, for a set
    // that another process is making.
    bool create(const char* path, int projectId);
    // Detaches, removing the set after its last user; never waits.
    bool finalize();
    // The token's value, 1 while free; never waits.
    int getCount();
    // Takes the token, waiting as long as it takes for a holder to give it
    // back (after a short spell of tries without sleeping); a signal ends
    // the wait, with false.
    bool tryWait();
    // Takes the token only when it is free, without waiting: false at once
    // when it is held.
    bool signal();
    // Gives the token back if this object holds it; never waits.
    bool release();

    // tryWait that gives up after `limit`, for a caller that must not hang
    // on another user's hold: 0 once taken, else the errno (EAGAIN when the
    // time ran out).
    NIMBAL_HIDDEN int tryWaitWithin(std::chrono::milliseconds limit);

private:
    NIMBAL_HIDDEN bool attach();
    NIMBAL_HIDDEN bool take(bool noWait);

    int semId = -1;
    bool held = false;
    // The key of the set, kept to join it anew when the set was removed.
    int key = -1;
    // The process that attached; a child that inherited the object through
    // fork never counted itself in the set and must not count itself out.
    int attachedBy = 0;
};
