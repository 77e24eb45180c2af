#pragma once

#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_binary_lock.h>

#include <chrono>
#include <mutex>
#include <utility>

namespace zuda::detail {

// How long a record waits for a lock of the log (the session's flag, the
// file's own lock) before it goes out without it: 5 seconds. The locks are
// open to every local user, so a hold that lasts longer is taken for
// another user's doing, and a root process must not hang on it. A live
// holder segments a 10 MiB log in well under this.
//
// A record that goes out without the file's lock is one whole line in one
// O_APPEND write, so it never tears another line, and its writer never
// segments. Against a segmentation that outlasts the wait it risks loss, not
// repetition: appended while the log is being copied, it goes into the
// segment with the rest; appended after the copy read the log's end and
// before the live log is truncated, the truncate cuts it away; appended
// after the truncate, it starts the emptied log.
constexpr int kLogLockPatienceSeconds = 5;
constexpr std::chrono::seconds kLogLockPatience{kLogLockPatienceSeconds};

// Says once per process, on stderr (the last resort of a library whose log
// lock cannot be had), that records go out without the lock; `error` is
// why the take failed, EAGAIN when it waited out kLogLockPatience.
void noteWritingWithoutLock(int error);

// A lock of the log, held for one scope if it could be taken within
// kLogLockPatience. A take that failed leaves the lock alone; error() says
// why, for the note.
template <typename Lock, int (Lock::*Take)(std::chrono::milliseconds), bool (Lock::*GiveBack)()>
class PatientHold {
public:
    explicit PatientHold(Lock& lock) : error_((lock.*Take)(kLogLockPatience)) {
        held_ = error_ == 0 ? &lock : nullptr;
    }
    PatientHold(const PatientHold&) = delete;
    PatientHold& operator=(const PatientHold&) = delete;
    ~PatientHold() { (void)release(); }

    explicit operator bool() const { return held_ != nullptr; }
    int error() const { return error_; }

    // Gives the lock back; false when that failed or nothing was held.
    bool release() {
        Lock* const held = std::exchange(held_, nullptr);
        return held != nullptr && (held->*GiveBack)();
    }

private:
    int error_;
    Lock* held_ = nullptr;
};

// The log file's lock for one record. The threads of this process pass the
// lock's gate first, one at a time, as the file's lock alone would let
// them; a thread that then goes on without the file's lock still has the
// target to itself.
class PatientBinaryLockHold {
public:
    explicit PatientBinaryLockHold(BinaryLock& lock) : gate_(lock.threadGate()), hold_(lock) {}

    explicit operator bool() const { return static_cast<bool>(hold_); }
    int error() const { return hold_.error(); }

private:
    std::lock_guard<std::mutex> gate_;
    PatientHold<BinaryLock, &BinaryLock::waitWithin, &BinaryLock::release> hold_;
};

using PatientFileOperationHold =
    PatientHold<ORVLoggingFileOperationFlag, &ORVLoggingFileOperationFlag::startFileOperationWithin,
                &ORVLoggingFileOperationFlag::endFileOperation>;

} // namespace zuda::detail
