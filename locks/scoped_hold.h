#pragma once

#include <NimbalBridge/orv_logging_flags.h>

#include <utility>

namespace nimbal::locks {

// Holds a lock for one scope, as std::lock_guard does a mutex, for the
// process-shared locks whose giving back can fail. release() gives the lock
// back and says whether that worked, for the callers that report it; the
// destructor gives back a lock still held, so that no early return or
// exception leaves it taken.
template <typename Lock, bool (Lock::*Take)(), bool (Lock::*GiveBack)()> class ScopedHold {
public:
    explicit ScopedHold(Lock& lock) : held_((lock.*Take)() ? &lock : nullptr) {}
    ScopedHold(const ScopedHold&) = delete;
    ScopedHold& operator=(const ScopedHold&) = delete;
    ~ScopedHold() { (void)release(); }

    // True while the lock is held.
    explicit operator bool() const { return held_ != nullptr; }

    // Gives the lock back; false when that failed or nothing was held.
    bool release() {
        Lock* const held = std::exchange(held_, nullptr);
        return held != nullptr && (held->*GiveBack)();
    }

private:
    Lock* held_;
};

// One write of the process log, bracketed by the session's file-operation flag.
using FileOperationHold =
    ScopedHold<ORVLoggingFileOperationFlag, &ORVLoggingFileOperationFlag::startFileOperation,
               &ORVLoggingFileOperationFlag::endFileOperation>;

} // namespace nimbal::locks
