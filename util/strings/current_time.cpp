/*
 * Reads the wall clock in whole seconds since the Unix epoch, dropping the microseconds; a failed
 * read is logged and returns 0.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_strings.h>

#include "util/native_utils_log.h"

#include <sys/time.h>

long long utilGetCurrTime() {
    struct timeval now {};
    if (::gettimeofday(&now, nullptr) != 0) {
        Logger::getInstance()->logError(nimbal::util::kLogComponent,
                                        "Unable to get current time using gettimeofday");
        return 0;
    }
    return static_cast<long long>(now.tv_sec);
}
