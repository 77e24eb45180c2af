#include <NimbalBridge/util_system_info.h>

// Kept for callers that ask; the language is not looked up.
bool utilGetOSLanguage(std::string& /*language*/) {
    return true;
}
