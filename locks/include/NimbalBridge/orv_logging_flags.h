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
    // Takes the flag, waiting as long as another process holds it (as
    // ORVBinarySemaphore::tryWait).
    bool startFileOperation();
    // Gives it back; never waits.
    bool endFileOperation();
    // startFileOperation cut off after `limit`, as tryWaitWithin; a zero
    // `limit` tries once without waiting (EAGAIN when the flag is taken).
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
    // Takes the flag, waiting as long as it is held (as tryWait).
    bool startBufferOperation();
    // Gives it back; never waits.
    bool endBufferOperation();

private:
    ORVBinarySemaphore semaphore;
};
