#pragma once

#include <NimbalBridge/export.h>

#include <chrono>

// A lock shared by all processes that name the same key: semaphore 0 of the
// set counts attachments, semaphore 1 is the lock token. Both the attachment
// and a taken lock are undone by the system when their process dies.
class NIMBAL_EXPORT ORVBinarySemaphore {
public:
    ORVBinarySemaphore() = default;
    ORVBinarySemaphore(const ORVBinarySemaphore&) = delete;
    ORVBinarySemaphore& operator=(const ORVBinarySemaphore&) = delete;
    ~ORVBinarySemaphore() = default;

    bool create(const char* path, int projectId);
    bool finalize();
    int getCount();
    bool tryWait();
    bool signal();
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
