#pragma once

#include <NimbalBridge/export.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

// Tells the suite's other applications that the user's sign-in status
// changed: one message on generation 4, then one on generation 5. True when a
// status was passed; what reached the bus is written to the process log only.
// `appId` and the fourth text are not used; a null `callerId` or
// `messageType` counts as empty, and an empty `messageType` keeps the
// generation-4 default type.
NIMBAL_EXPORT bool broadcastNimbalEvent(const char* appId, const char* status, const char* callerId,
                                        const char* unused, const char* messageType);

// Tells the suite's other applications that the user signed out, on
// generation 5 only. True when a status was passed.
NIMBAL_EXPORT bool broadcastNimbalEventForSignout(const char* appId, const char* status);

#ifdef __cplusplus
}
#endif
