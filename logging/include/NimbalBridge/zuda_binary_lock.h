#pragma once

#include <NimbalBridge/export.h>

#include <chrono>
#include <mutex>
#include <string>

namespace zuda {

// A lock shared by every process that writes one log file: semaphore 0 of
// its System V set counts the attached objects, semaphore 1 is the lock.
// Taking and giving back the lock is undone by the system when a holder dies.
class NIMBAL_EXPORT BinaryLock {
public:
    BinaryLock() = default;
    BinaryLock(const BinaryLock&) = delete;
    BinaryLock& operator=(const BinaryLock&) = delete;
    ~BinaryLock();

    bool create(std::string path, int projectId);
    bool finalize();
    bool wait();
    bool signal();
    bool release();
    int getReferenceCount();

    // wait that gives up after `limit`, for the log's writers, which must
    // not hang on another user's hold: 0 once taken, else the errno (EAGAIN
    // when the time ran out, EINVAL when no set is held). A zero `limit`
    // tries once without waiting.
    NIMBAL_HIDDEN int waitWithin(std::chrono::milliseconds limit);

    // While this process holds the lock: whether that hold still excludes
    // every other taker. False once the set was removed (a creator may
    // always remove its set, and a new one may then be taken by another
    // process at once) or its token was rewritten by hand since our take.
    NIMBAL_HIDDEN bool holdStands() const;

    // Threads of this process that write through this lock queue here
    // first, so that one that goes on without the set still writes alone
    // in its process.
    NIMBAL_HIDDEN std::mutex& threadGate() { return threadGate_; }

private:
    NIMBAL_HIDDEN bool attach();
    NIMBAL_HIDDEN bool reattachAfterRemoval();
    NIMBAL_HIDDEN bool take(bool noWait);

    int semId_ = -1;
    std::string path_;
    int projectId_ = 0;
    // The process that attached; a child that inherited the object through
    // fork never counted itself in the set and must not count itself out.
    int attachedBy_ = 0;
    std::mutex threadGate_;
};

} // namespace zuda
