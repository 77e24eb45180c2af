/*
 * Compiles the shared member definitions into this namespace, with prefix nimbal5/.
 */
#include <NimbalBridge/nimbal_message5.h>

#include <memory>
#include <string>

namespace orvane::nimbal::api5 {

const char* const SuiteMessage::TYPE_PREFIX = "nimbal5/";

#include "bus/suite_message_members.inc"

} // namespace orvane::nimbal::api5
