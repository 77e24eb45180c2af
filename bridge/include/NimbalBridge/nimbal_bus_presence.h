#pragma once

#include <NimbalBridge/export.h>

// Whether the local service of each bus generation is installed. Neither
// check logs, caches or throws.

namespace orvane::nimbal::api {
// True when the service manager's launcher library is present.
NIMBAL_EXPORT bool IsServiceManagerInstalled();
} // namespace orvane::nimbal::api

namespace orvane::nimbal::api5 {
inline constexpr int kIPCBrokerInstalled = 0;
inline constexpr int kIPCBrokerMissing = 6;
inline constexpr int kIPCBrokerCheckFailed = 7;

// kIPCBrokerInstalled when the IPC broker is at its default place or at the
// place registered in the preferences, kIPCBrokerMissing when it is not,
// kIPCBrokerCheckFailed when the check itself failed.
NIMBAL_EXPORT int IsOrvaneIPCBrokerInstalled();
} // namespace orvane::nimbal::api5
