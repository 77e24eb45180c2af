#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_strings.h>

#include "util/native_utils_log.h"

#include <cstring>

using nimbal::util::kLogComponent;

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
