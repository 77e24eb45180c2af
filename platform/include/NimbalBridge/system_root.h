#pragma once

#include <NimbalBridge/export.h>

#include <string>

namespace nimbal::platform {

// The folder under which the fixed install locations ("/Library/...",
// "/Applications/...") are resolved; "/" unless a host stages an install
// elsewhere. False, and nothing changed, unless `folder` is an existing
// absolute folder. Paths passed in by the host and "/tmp" are never moved.
NIMBAL_EXPORT bool setSystemRoot(const std::string& folder);

// The current system root, without a trailing slash ("" stands for "/").
NIMBAL_EXPORT std::string systemRoot();

// `absolutePath` resolved under the system root.
NIMBAL_EXPORT std::string underSystemRoot(const std::string& absolutePath);

} // namespace nimbal::platform
