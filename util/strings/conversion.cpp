#include <NimbalBridge/util_strings.h>

#include "platform/text/nfc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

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

namespace {

// atoll's parse (leading white space, a sign, decimal digits up to the first
// other character) with values beyond the type saturated at its limits,
// where atoll itself leaves the result undefined.
long long parseSaturated(const std::string& text, long long lowest, long long highest) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return std::clamp(value, lowest, highest);
}

} // namespace

bool utilGetNativeStringFromInt(int value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool utilGetNativeStringFromLong(long value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool utilGetStringFromLongLong(long long value, std::string& out) {
    out = std::to_string(value);
    return true;
}

int utilGetIntFromString(const std::string& text) {
    return static_cast<int>(parseSaturated(text, INT_MIN, INT_MAX));
}

int utilGetIntFromNativeString(const std::string& text) {
    return utilGetIntFromString(text);
}

long long utilGetLongLongFromString(const std::string& text) {
    return parseSaturated(text, LLONG_MIN, LLONG_MAX);
}
