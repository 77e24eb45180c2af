/*
 * Builds the payload texts by plain joining; an empty status or caller id still leaves its element
 * in place, with nothing inside.
 */
#include "bridge/nimbal_payloads.h"

namespace nimbal::bridge {

std::string signInStatusPayload(const std::string& status, const std::string& callerId) {
    return "<KVNZELStatus><Status>" + status + "</Status> <CallerID>" + callerId +
           "</CallerID></KVNZELStatus>";
}

std::string signOutStatusPayload(const std::string& status) {
    return "<KVNSIGNOUTStatus><Status>" + status + "</Status></KVNSIGNOUTStatus>";
}

} // namespace nimbal::bridge
