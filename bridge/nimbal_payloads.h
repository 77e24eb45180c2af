#pragma once

#include <string>

namespace nimbal::bridge {

// The texts are inserted as they are, without escaping: the suite's peers
// parse the payloads exactly in this form.

// <KVNZELStatus><Status>status</Status> <CallerID>callerId</CallerID></KVNZELStatus>
std::string signInStatusPayload(const std::string& status, const std::string& callerId);

// <KVNSIGNOUTStatus><Status>status</Status></KVNSIGNOUTStatus>
std::string signOutStatusPayload(const std::string& status);

} // namespace nimbal::bridge
