#include <NimbalBridge/util_system_info.h>

#include "platform/executable_form.h"

// The executable file decides, not the processor or the running process.
bool utilIs64Bit() {
    return nimbal::platform::mainExecutableIsSixtyFourBit();
}
