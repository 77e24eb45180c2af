#include <NimbalBridge/util_system_info.h>

#include "platform/case_sensitivity.h"

#include <new>

// The interface hands over its own copy of the path.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool utilIsDriveCaseSensitive(std::string path, bool& caseSensitive) {
    try {
        const auto sensitive = nimbal::platform::namesAreCaseSensitive(path);
        if (!sensitive) {
            return false;
        }
        caseSensitive = *sensitive;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
