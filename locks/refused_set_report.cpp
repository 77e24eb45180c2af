#include "locks/refused_set_report.h"

#include "platform/ipc/semaphore_set.h"

#include <atomic>

namespace nimbal::locks {
namespace {

std::atomic<ErrorLineSink> installedSink{nullptr};

} // namespace

void setRefusedSetSink(ErrorLineSink sink) {
    installedSink.store(sink);
}

void reportRefusedSet(int key, const platform::Status& fault) {
    // Loaded once, so a sink cleared after the test cannot become a null call.
    const ErrorLineSink sink = installedSink.load();
    if (sink != nullptr) {
        sink("Semaphore set " + platform::describeSemaphoreKey(key) + " refused: " + fault.path);
    }
}

void reportRemovedSet(int key, const std::string& what) {
    const ErrorLineSink sink = installedSink.load();
    if (sink != nullptr) {
        sink("Semaphore set " + platform::describeSemaphoreKey(key) +
             " was removed while this process held the lock; " + what);
    }
}

void reportRootLockFault(const std::string& path, const platform::Status& fault) {
    const ErrorLineSink sink = installedSink.load();
    if (sink != nullptr) {
        sink("Root lock file " + path + " unusable: " + fault.describe());
    }
}

} // namespace nimbal::locks
