#pragma once

#include <NimbalBridge/zuda_log_level.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace zuda::detail {

// One record handed in by a thread of this process, with the id of that
// thread; the text it points to lives until the record is written.
struct HandedRecord {
    Log_Level level;
    const char* sessionId;
    const char* domain;
    const char* subDomain;
    const char* component;
    const char* context1;
    const char* context2;
    const char* message;
    long threadId;
    std::atomic<bool> written{false};
    bool result = false;
};

// Group commit for the threads of one process. The cross-process locks of
// the log cost several system calls per turn, and a thread that queued for
// them behind another would sleep and be woken for each record. Instead the
// thread whose turn it is writes, under one hold of the locks, every record
// that the others handed in meanwhile, in the order they came; each caller
// returns once its own record is in the file.
class RecordTurns {
public:
    // Writes a turn's records, in order; its result is each record's result.
    using TurnWriter = std::function<bool(const std::vector<HandedRecord*>&)>;

    RecordTurns() = default;
    RecordTurns(const RecordTurns&) = delete;
    RecordTurns& operator=(const RecordTurns&) = delete;

    // Returns once `record` was written, by this thread or another.
    bool hand(HandedRecord& record, const TurnWriter& write);

    // For the life of the returned lock no turn runs: for closing the log,
    // and for a fork, which must not copy a turn in flight into the child.
    std::unique_lock<std::mutex> quiet();
    // In a forked child, under quiet(): the records that other threads of the
    // parent handed in are the parent's to write.
    void forgetHandedIn();

private:
    bool waitForTurnOrRecord(std::unique_lock<std::mutex>& lock, HandedRecord& record);
    void writeTurn(std::unique_lock<std::mutex>& lock, const TurnWriter& write);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HandedRecord*> handedIn_;
    std::vector<HandedRecord*> turn_;
    bool writing_ = false;
};

// The id of the thread whose record is being written: the writer's own, or
// while a RecordOrigin lives on this thread, the id of the thread that
// handed the record in.
long recordThreadId();

class RecordOrigin {
public:
    explicit RecordOrigin(long threadId);
    ~RecordOrigin();
    RecordOrigin(const RecordOrigin&) = delete;
    RecordOrigin& operator=(const RecordOrigin&) = delete;

private:
    long previous_;
};

} // namespace zuda::detail
