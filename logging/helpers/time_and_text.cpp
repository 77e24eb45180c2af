/*
 * Supplies wall-clock readings and small printf-style text conversions; the date text uses the
 * same format as the segment names.
 */
#include <NimbalBridge/zuda_helpers.h>

#include "logging/line_format.h"
#include "logging/writing/clock.h"

#include <cstdio>
#include <ctime>

namespace zuda {

void getCurrentTime(struct timeval& now) {
    detail::wallClock(now);
}

bool getDatetime(std::string& text) {
    struct timeval now {};
    detail::wallClock(now);
    const time_t seconds = now.tv_sec;
    struct tm local {};
    char buffer[256];
    if (::localtime_r(&seconds, &local) == nullptr ||
        std::strftime(buffer, sizeof buffer, detail::kSegmentStampFormat, &local) == 0) {
        return false;
    }
    text = buffer;
    return true;
}

int getLogMessage(char* buffer, int size, const char* format, va_list* args) {
    if (args == nullptr) {
        return 0;
    }
    va_list copy;
    // The copy leaves the caller's list usable for another pass. The result is the length of the
    // full text, which can exceed what was stored: with size 10, a 20-character message returns 20
    // but stores 8.
    va_copy(copy, *args);
    const int written =
        std::vsnprintf(buffer, size > 1 ? static_cast<size_t>(size - 1) : 0, format, copy);
    va_end(copy);
    return written;
}

std::string getStringFromInt(int value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

} // namespace zuda
