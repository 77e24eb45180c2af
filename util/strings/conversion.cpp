#include <NimbalBridge/util_strings.h>

#include "platform/nfc.h"

namespace {

// A null text from the host reads as empty rather than crashing the process.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

bool utilGetStringFromNativeString(const char* native, std::string& out) {
    out = orEmpty(native);
    return true;
}

bool utilGetNativeStringFromString(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool utilGetNativeStringFromArray(const char* text, std::string& out) {
    return utilGetStringFromNativeString(text, out);
}

bool utilGetNFCNativeStringFromArray(const char* utf8, std::string& out) {
    // Text that is not UTF-8 has no composed form; the caller gets its own
    // bytes back, which is what it would have used without composition.
    if (!nimbal::platform::composeNfc(orEmpty(utf8), out)) {
        out = orEmpty(utf8);
    }
    return true;
}
