#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// The uid that stands for a second, unprivileged user of one log file.
constexpr int kNobody = 65534;

struct WriterOptions {
    int writers = 8;
    long recordsPerWriter = 20000;
    bool segmentEveryWrite = false;
    // Threads of each writer process; each thread counts as a writer of its
    // own, so a group writes writers * threadsPerWriter record series.
    int threadsPerWriter = 1;
    // A pause after each record, so that writers keep at it for a while.
    int pauseMicros = 0;
    // Root only: every odd writer runs as nobody.
    bool halfAsNobody = false;
};

// Real processes of the log-writer helper, all started before any is waited
// for, so that they write into the log at the same time.
class WriterGroup {
public:
    explicit WriterGroup(const WriterOptions& options);
    WriterGroup(const WriterGroup&) = delete;
    WriterGroup& operator=(const WriterGroup&) = delete;
    // Writers still running are killed and reaped.
    ~WriterGroup();

    // Waits for all writers within one shared deadline; a writer still
    // running then is killed. The exit status of each writer, -1 for one
    // that had to be killed.
    std::vector<int> waitAll(int deadlineSeconds);

private:
    std::vector<pid_t> pids_;
};

// Runs the helper that only opens the process log, which checks its size
// and segments it when due; the child's pid.
pid_t startSegmenter();

// Starts the helper holding one lock of the log ("flag" or "lock"), as
// `asUser` when that is set (root only), and waits until it reports that it
// holds it; -1 when it did not within the deadline.
pid_t startLockHolder(const std::string& which, const std::string& readyFile, int asUser = -1);

// Why writers cannot run as another user here, or "" when they can (they
// run from copies that every user can reach, see stagedForOtherUsers).
std::string writerUnreachableForOtherUsers();

// Generous enough for a sanitizer build on a busy machine; a writer that
// needs longer is taken to hang.
int writerDeadlineSeconds();

} // namespace nimbal::test

// Skips the current test, with what to change, when it would run writers as
// another user that cannot reach them.
#define NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS()                                                   \
    do {                                                                                           \
        const std::string unreachable_ = ::nimbal::test::writerUnreachableForOtherUsers();         \
        if (!unreachable_.empty()) {                                                               \
            GTEST_SKIP() << unreachable_;                                                          \
        }                                                                                          \
    } while (false)
