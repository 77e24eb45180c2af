#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// The "/tmp" keys of the deployment lock and of LockType 0 are fixed, so
// tests pick ids whose low byte no installation is likely to use, and remove
// their sets before and after: the library itself never removes a deployment
// lock's set.
class ScopedTmpLockIds {
public:
    explicit ScopedTmpLockIds(std::vector<int> ids);
    ~ScopedTmpLockIds();
    ScopedTmpLockIds(const ScopedTmpLockIds&) = delete;
    ScopedTmpLockIds& operator=(const ScopedTmpLockIds&) = delete;

private:
    void removeSets() const;
    std::vector<int> ids_;
};

// The id of the process that last operated on semaphore `index` of the set
// of (path, projectId); -1 when there is no such set.
int lastOperatorOf(const char* path, int projectId, int index);

// Holds back any number of forked children until the parent opens it, so
// that they all go at the same moment. Each child calls passThrough, which
// blocks until open() in the parent.
class StartGate {
public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    void passThrough();
    void open();

private:
    int read_ = -1;
    int write_ = -1;
};

// `nimbal --root <sandbox root> lock ARGUMENTS...`: a root tool keeps the
// lock files it takes beside the sets in the sandbox's system root.
std::vector<std::string> lockTool(const std::vector<std::string>& arguments);

// `nimbal lock acquire ID` in a process of its own, which holds the
// deployment lock once it said so and until it is killed.
class ToolLockHolder {
public:
    explicit ToolLockHolder(int lockId);
    ~ToolLockHolder();
    ToolLockHolder(const ToolLockHolder&) = delete;
    ToolLockHolder& operator=(const ToolLockHolder&) = delete;

    // True once the tool printed "held", within a few seconds.
    bool holds() const;
    // Kills it with SIGKILL; its exit status, 128 + 9.
    int killHard();

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string output_;
};

} // namespace nimbal::test
