/*
 * Reports whether names are case sensitive at a path, leaving the caller's flag unchanged when no
 * answer is found.
 */
#include <NimbalBridge/util_system_info.h>

#include "platform/case_sensitivity.h"

#include <new>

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
