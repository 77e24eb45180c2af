/*
 * Two flags, each a binary semaphore keyed on the user's home folder: one under a fixed project
 * id, shared between processes, the other under a number that starts from the process id.
 * createFlag joins the set that the start and end calls work on, so it comes first.
 */
#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/util_user_folder.h>

#include "platform/ipc/semaphore_set.h"

#include <cerrno>
#include <string>
#include <unistd.h>

bool ORVLoggingFileOperationFlag::createFlag() {
    std::string home;
    utilGetUserFolderPath(home);
    return semaphore.create(home.c_str(), kProjectId);
}

bool ORVLoggingFileOperationFlag::finalizeFlag() {
    return semaphore.finalize();
}

bool ORVLoggingFileOperationFlag::startFileOperation() {
    return semaphore.tryWait();
}

int ORVLoggingFileOperationFlag::startFileOperationWithin(std::chrono::milliseconds limit) {
    // signal answers only true or false, so here every failure comes back as EAGAIN, not just a
    // taken flag.
    if (limit.count() <= 0) {
        // One try that does not wait: a record of a run whose holder
        // outlasted the bound once (see the log's patience).
        return semaphore.signal() ? 0 : EAGAIN;
    }
    return semaphore.tryWaitWithin(limit);
}

bool ORVLoggingFileOperationFlag::endFileOperation() {
    return semaphore.release();
}

bool ORVLoggingBufferOperationFlag::createFlag() {
    std::string home;
    utilGetUserFolderPath(home);
    using nimbal::platform::makeSemaphoreKey;
    const int fileFlagKey = makeSemaphoreKey(home, ORVLoggingFileOperationFlag::kProjectId);
    const int reservedKey = makeSemaphoreKey(home, kReservedProjectId);
    // If -1 got through, failing keys would keep matching in the loop below and it would not end.
    if (fileFlagKey == -1 || reservedKey == -1) {
        return false;
    }
    int number = static_cast<int>(::getpid());
    // Only the low byte of the number counts in the key: process 411 (0x19b) would meet
    // kProjectId's 0x9b, and so moves on to 412.
    for (int key = makeSemaphoreKey(home, number); key == fileFlagKey || key == reservedKey;
         key = makeSemaphoreKey(home, number)) {
        ++number;
    }
    return semaphore.create(home.c_str(), number);
}

bool ORVLoggingBufferOperationFlag::finalizeFlag() {
    return semaphore.finalize();
}

bool ORVLoggingBufferOperationFlag::startBufferOperation() {
    return semaphore.tryWait();
}

bool ORVLoggingBufferOperationFlag::endBufferOperation() {
    return semaphore.release();
}
