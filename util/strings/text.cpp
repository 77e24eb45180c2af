#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_strings.h>

#include "platform/paths/path_parts.h"
#include "util/native_utils_log.h"

#include <cstring>
#include <strings.h>
#include <sys/time.h>
#include <utility>

using nimbal::util::kLogComponent;

// `src` must be null-terminated, since strlen and not `srcLen` decides how much is copied. Text
// that does not fit is cut, yet `dst` still ends up terminated.
bool utilStrCpy(char* dst, int dstSize, const char* src, int srcLen) {
    if (dst == nullptr || src == nullptr) {
        Logger::getInstance()->logError(kLogComponent, "srcPtr or dstPtr is NULL");
        return false;
    }
    // A negative capacity or length is as unusable as zero, and must never
    // become a huge unsigned size below.
    if (dstSize <= 0 || srcLen <= 0) {
        Logger::getInstance()->logError(kLogComponent, "destination or source length is zero");
        return false;
    }
    const std::size_t capacity = static_cast<std::size_t>(dstSize);
    const std::size_t length = std::strlen(src);
    // One byte stays reserved for the terminator: with `dstSize` 4, "abc" is copied whole, while
    // "abcd" leaves "abc" and returns false.
    const std::size_t copied = length < capacity ? length : capacity - 1;
    std::memcpy(dst, src, copied);
    dst[copied] = '\0';
    if (length < capacity) {
        return true;
    }
    Logger::getInstance()->logError(
        kLogComponent, "Failed to Copy SrcStr to DestStr, error: destination buffer is small");
    return false;
}

int utilStringCompareCaseInsensitive(const char* a, const char* b) {
    // A null text from the host compares as the empty text.
    return ::strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

bool utilGetFilePathBaseName(const std::string& path, std::string& out) {
    std::string base = nimbal::platform::posixBaseName(path);
    if (base.empty()) {
        Logger::getInstance()->logError(nimbal::util::kLogComponent,
                                        "Unable to get path base name of path: '%s'", path.c_str());
        return false;
    }
    // Reached with a non-empty name, so a failure leaves `out` as it was.
    out = std::move(base);
    return true;
}

long long utilGetCurrTime() {
    struct timeval now {};
    if (::gettimeofday(&now, nullptr) != 0) {
        Logger::getInstance()->logError(nimbal::util::kLogComponent,
                                        "Unable to get current time using gettimeofday");
        return 0;
    }
    // Fractions of a second are dropped, so two calls within the same second can return equal
    // values.
    return static_cast<long long>(now.tv_sec);
}
