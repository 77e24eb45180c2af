#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/orv_binary_semaphore.h>

// Brackets every write of the process log, across all processes of the
// console user's session, root ones included.
class NIMBAL_EXPORT ORVLoggingFileOperationFlag {
public:
    static constexpr int kProjectId = 0x7fffff9b;

    bool createFlag();
    bool finalizeFlag();
    bool startFileOperation();
    bool endFileOperation();
    // startFileOperation cut off after `limit`, as tryWaitWithin.
    NIMBAL_HIDDEN int startFileOperationWithin(std::chrono::milliseconds limit);

private:
    ORVBinarySemaphore semaphore;
};

// The same kind of flag keyed on the calling process's id.
class NIMBAL_EXPORT ORVLoggingBufferOperationFlag {
public:
    static constexpr int kReservedProjectId = 57445459;

    bool createFlag();
    bool finalizeFlag();
    bool startBufferOperation();
    bool endBufferOperation();

private:
    ORVBinarySemaphore semaphore;
};
