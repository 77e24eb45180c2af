#pragma once

#include <functional>
#include <sys/types.h>

namespace nimbal::test {

// A forked child process that the parent paces through two pipes: the child
// reports a step with tellParent and blocks in waitForParent until the parent
// calls tellChild (or goes away). The child's exit status is what `body`
// returns; it leaves with _exit, so nothing of the parent's state is torn
// down twice.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<int(ForkedChild&)>& body);
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    // Kills and reaps a child that is still running.
    ~ForkedChild();

    // Child side.
    void tellParent();
    void waitForParent();

    // Parent side. waitForChild is false when the child ended or did not
    // report within the time.
    bool waitForChild(int timeoutSeconds = 30);
    void tellChild();
    void killHard();
    // Reaps the child: its exit status, 128 + signal when killed, -1 when it
    // did not end in time (it is then killed).
    int finish(int timeoutSeconds = 60);

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
};

// The value of semaphore `index` of the set of (path, projectId): -1 when
// there is no such set.
int semaphoreValueOf(const char* path, int projectId, int index);
bool semaphoreSetExists(const char* path, int projectId);

} // namespace nimbal::test
