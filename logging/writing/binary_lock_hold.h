#pragma once

#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_binary_lock.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace zuda::detail {

// How long a record waits for a lock of the log (the session's flag, the
// file's own lock) before it goes out without it: 5 seconds. The locks are
// open to every local user, so a hold that lasts longer is taken for another
// user's doing, and a root process must not hang on it. A live holder
// segments a 10 MiB log in well under this.
//
// The bound holds for a run, not for each record (see `patience` below),
// and the flag and the file's lock of one turn share one bound
// (LogWaitBudget).
//
// A record that goes out without the file's lock is one whole line in one
// O_APPEND write, so it never tears another line, and its writer never
// segments. It goes out under a shared hold of the log's append gate (see
// append_gate.h), which the segmenter holds alone while it compares the
// log's size with what it copied and empties the log: an append that lands
// while a stopped segmenter copies is copied into the segment after the
// rest, and none can land between the last comparison and the emptying.
constexpr int kLogLockPatienceSeconds = 5;
constexpr std::chrono::seconds kLogLockPatience{kLogLockPatienceSeconds};

// Says once per process, on stderr (the last resort of a library whose log
// lock cannot be had), that records go out without the lock; `error` is
// why the take failed, EAGAIN when it waited out kLogLockPatience or found
// the lock still held by the holder that outlasted it.
void noteWritingWithoutLock(int error);

// One bounded wait per run while a holder keeps a lock of the log. Once any
// bounded wait of a log lock timed out, no lock of the log is waited for
// again until a take of that very lock succeeded: each take is one try that
// does not wait, and a record whose try fails goes out without the lock at
// once. A try at every record notices the moment the holder lets go, so
// nothing would be gained by waiting again now and then (one bounded wait a
// minute would cost a run whose holder never lets go 5 s of every minute).
// A timeout makes every lock of the log wait-free, not only the one that ran
// out: the registration's wait on the file's lock and the first record's
// wait on the flag are then one wait, never two.
//
// The append gate keeps a patience of its own, with a shorter bound: a
// segmenter holds it alone for a few system calls, so a record that finds it
// taken waits for it even in a run whose locks ran out (writing then is what
// could cost the record), up to kAppendGatePatience once per run.
//
// Locks are told apart by their address. Safe from any thread.
constexpr std::chrono::seconds kAppendGatePatience{1};

namespace patience {

enum class Kind { Lock, AppendGate };

// How long a take of `lock` may wait now: zero for one try without waiting,
// else, for a lock, what is left of the turn's bound (LogWaitBudget) or,
// outside a turn, kLogLockPatience; for the gate, kAppendGatePatience.
std::chrono::milliseconds allowance(const void* lock, Kind kind);
// What the take of `lock` that was allowed `allowed` came to: 0 taken, EAGAIN
// still held (a timeout when it was allowed to wait), other errors leave the
// patience as it is.
void settle(const void* lock, Kind kind, std::chrono::milliseconds allowed, int error);
// The lock went away; an object made later at its address starts afresh.
void forget(const void* lock);

} // namespace patience

// The bound that the takes of one turn share: the flag and then the file's
// lock wait together at most kLogLockPatience. For the life of the object on
// this thread; nested budgets keep the outer one.
class LogWaitBudget {
public:
    LogWaitBudget();
    ~LogWaitBudget();
    LogWaitBudget(const LogWaitBudget&) = delete;
    LogWaitBudget& operator=(const LogWaitBudget&) = delete;

    // What is left of the running budget of this thread, if one runs.
    static std::optional<std::chrono::milliseconds> left();

private:
    bool outer_ = false;
};

// A take of `lock` through `take(limit)` as the patience allows it; 0 when
// held, else why not.
template <typename Take>
int takePatiently(const void* lock, Take take, patience::Kind kind = patience::Kind::Lock) {
    const std::chrono::milliseconds allowed = patience::allowance(lock, kind);
    const int error = take(allowed);
    patience::settle(lock, kind, allowed, error);
    return error;
}

// A lock of the log, held for one scope if it could be taken within the
// patience left. A take that failed leaves the lock alone; error() says
// why, for the note. `Take(limit)` must try once without waiting when
// `limit` is zero.
template <typename Lock, int (Lock::*Take)(std::chrono::milliseconds), bool (Lock::*GiveBack)()>
class PatientHold {
public:
    explicit PatientHold(Lock& lock)
        : error_(takePatiently(
              &lock, [&lock](std::chrono::milliseconds limit) { return (lock.*Take)(limit); })) {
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
    explicit PatientBinaryLockHold(BinaryLock& lock);
    ~PatientBinaryLockHold();
    PatientBinaryLockHold(const PatientBinaryLockHold&) = delete;
    PatientBinaryLockHold& operator=(const PatientBinaryLockHold&) = delete;

    explicit operator bool() const { return static_cast<bool>(hold_); }
    int error() const { return hold_.error(); }

    // The file's lock that this thread holds now through such a hold, or
    // null: a segmentation run under it empties the log only while that
    // hold still stands (BinaryLock::holdStands).
    static const BinaryLock* heldOnThisThread();

private:
    std::lock_guard<std::mutex> gate_;
    PatientHold<BinaryLock, &BinaryLock::waitWithin, &BinaryLock::release> hold_;
    const BinaryLock* previous_;
};

using PatientFileOperationHold =
    PatientHold<ORVLoggingFileOperationFlag, &ORVLoggingFileOperationFlag::startFileOperationWithin,
                &ORVLoggingFileOperationFlag::endFileOperation>;

} // namespace zuda::detail
