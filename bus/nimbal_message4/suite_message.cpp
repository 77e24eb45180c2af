/*
 * Compiles the shared member definitions into this namespace, with prefix nimbal4/.
 */
#include <NimbalBridge/nimbal_message4.h>

#include <memory>
#include <string>

namespace orvane::nimbal::api {

const char* const SuiteMessage::TYPE_PREFIX = "nimbal4/";

#include "bus/suite_message_members.inc"

} // namespace orvane::nimbal::api
