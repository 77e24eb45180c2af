#include "logging/writing/record_turns.h"

#include "platform/base/cpu_relax.h"
#include "platform/processes/thread_id.h"

namespace zuda::detail {
namespace {

// A turn writes a record or a few in some microseconds; a thread whose
// record is in it waits that long awake (2,000 pauses, about 70 us) rather
// than sleep and be woken for it.
constexpr int kAwakeWaitPauses = 2000;

thread_local long handingThread = 0;

void waitAwake(const HandedRecord& record) {
    for (int pause = 0; pause < kAwakeWaitPauses; ++pause) {
        if (record.written.load(std::memory_order_acquire)) {
            return;
        }
        nimbal::platform::relaxCpu();
    }
}

} // namespace

bool RecordTurns::hand(HandedRecord& record, const TurnWriter& write) {
    std::unique_lock<std::mutex> lock(mutex_);
    handedIn_.push_back(&record);
    if (waitForTurnOrRecord(lock, record)) {
        writeTurn(lock, write);
    }
    return record.result;
}

// True when the caller's turn has come and its record is still to be
// written; false once another thread wrote it.
bool RecordTurns::waitForTurnOrRecord(std::unique_lock<std::mutex>& lock, HandedRecord& record) {
    if (writing_) {
        lock.unlock();
        waitAwake(record);
        lock.lock();
        changed_.wait(lock, [&] { return record.written.load() || !writing_; });
    }
    if (record.written.load()) {
        return false;
    }
    writing_ = true;
    return true;
}

// Writes what was handed in up to now, the caller's record among it, and
// hands the turn on: a thread that handed a record in meanwhile writes it
// in a turn of its own.
void RecordTurns::writeTurn(std::unique_lock<std::mutex>& lock, const TurnWriter& write) {
    turn_.swap(handedIn_);
    lock.unlock();
    const bool result = write(turn_);
    for (HandedRecord* record : turn_) {
        record->result = result;
        // The record's thread may return and drop it at once: no touching
        // it after this.
        record->written.store(true, std::memory_order_release);
    }
    lock.lock();
    turn_.clear();
    writing_ = false;
    changed_.notify_all();
}

std::unique_lock<std::mutex> RecordTurns::quiet() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !writing_; });
    return lock;
}

void RecordTurns::forgetHandedIn() {
    handedIn_.clear();
}

long recordThreadId() {
    return handingThread != 0 ? handingThread : nimbal::platform::currentThreadId();
}

RecordOrigin::RecordOrigin(long threadId) : previous_(handingThread) {
    handingThread = threadId;
}

RecordOrigin::~RecordOrigin() {
    handingThread = previous_;
}

} // namespace zuda::detail
