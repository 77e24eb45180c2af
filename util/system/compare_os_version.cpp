/*
 * Orders two versions by their first differing field: 10.9.5 against 10.15.0 gives -1, because
 * minor 9 is below 15.
 */
#include <NimbalBridge/util_system_info.h>

namespace {

int compareField(std::int32_t a, std::int32_t b) {
    // Compares instead of subtracting, which could overflow.
    return (a < b) ? -1 : (a > b ? 1 : 0);
}

} // namespace

int utilCompareOSVersion(os_version& a, os_version& b) {
    if (const int major = compareField(a.major, b.major); major != 0) {
        return major;
    }
    if (const int minor = compareField(a.minor, b.minor); minor != 0) {
        return minor;
    }
    return compareField(a.bugFix, b.bugFix);
}
