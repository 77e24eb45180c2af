#pragma once

#include <chrono>

namespace zuda::detail {

// The log's append gate: a flock(2) on the log file itself, which every
// writer of the log can take whatever its user, as it can open the file.
// Records that go out without the file's lock append under a shared hold;
// the segmenter, which holds the file's lock, takes it alone only to compare
// the log's size with what it copied and to empty the log. So no append of a
// writer that outlasted the bound can land between that comparison and the
// emptying, however long the segmenter was stopped before it.
//
// Locks of another user can be held for good: a shared hold kept by
// another user postpones the emptying (the segment copy is given up, the log
// keeps its records), and an exclusive one costs the records without the
// lock one wait of kAppendGatePatience per run (binary_lock_hold.h), after
// which they go out without the gate until they find it free again.

// Takes the gate on the open log `fd`, waiting at most `limit` (zero: one
// try). 0 when held, EAGAIN when somebody else still holds it, another errno
// when the file system has no such locks (then the log goes on without the
// gate, as before there was one).
int takeAppendGate(int fd, bool exclusive, std::chrono::milliseconds limit);
void releaseAppendGate(int fd);

// Whether `error` of takeAppendGate says the file system cannot lock at all,
// not that somebody holds the gate.
bool appendGateUnsupported(int error);

// A shared hold of the gate for one record that goes out without the file's
// lock, taken as the gate's patience allows (`key` tells this gate apart
// from the other locks of the log).
class SharedAppendGateHold {
public:
    SharedAppendGateHold(int fd, const void* key);
    ~SharedAppendGateHold();
    SharedAppendGateHold(const SharedAppendGateHold&) = delete;
    SharedAppendGateHold& operator=(const SharedAppendGateHold&) = delete;

    int error() const { return error_; }

private:
    int fd_;
    int error_;
};

} // namespace zuda::detail
