/*
 * Makes, writes or removes a System V semaphore set as another user. The three functions hand a
 * lambda to runAs, which forks, switches ids in the child and turns the result into an exit status
 * that the parent reads back as a bool.
 */
#include "foreign_sets.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

union SemctlArgument {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

// Runs `act` in a child process of `uid` and primary group `uid`'s own
// number; true when the child could switch and `act` succeeded.
template <typename Act> bool runAs(int uid, Act act) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const auto id = static_cast<uid_t>(uid);
        // The group goes first: once the uid is given up, the process may no longer change its
        // gid.
        const bool switched = ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
        ::_exit(switched && act() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool makeSetAs(int uid, const char* path, int projectId, int semaphores, int mode, int firstValue) {
    return runAs(uid, [=] {
        const int semId =
            ::semget(::ftok(path, projectId), semaphores, IPC_CREAT | IPC_EXCL | mode);
        // Zeroed fields mean semaphore 0 and no SEM_UNDO, so the raised value outlives the child.
        struct sembuf raise {};
        raise.sem_op = static_cast<short>(firstValue);
        return semId >= 0 && ::semop(semId, &raise, 1) == 0;
    });
}

bool setValueAs(int uid, const char* path, int projectId, int index, int value) {
    return runAs(uid, [=] {
        // Size 0 and no flags find an existing set of any size and never make one.
        const int semId = ::semget(::ftok(path, projectId), 0, 0);
        SemctlArgument arg{};
        arg.val = value;
        return semId >= 0 && ::semctl(semId, index, SETVAL, arg) == 0;
    });
}

bool removeSetAs(int uid, const char* path, int projectId) {
    return runAs(uid, [=] {
        const int semId = ::semget(::ftok(path, projectId), 0, 0);
        return semId >= 0 && ::semctl(semId, 0, IPC_RMID) == 0;
    });
}

} // namespace nimbal::test
