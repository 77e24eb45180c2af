#include "platform/os_version.h"

#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

bool takeNumber(const char*& text, long& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text) {
        return false;
    }
    value = parsed;
    text = (*end == '.') ? end + 1 : end;
    return true;
}

} // namespace

bool operatingSystemVersion(long& major, long& minor, long& patch) {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return false;
    }
    const char* cursor = names.release;
    return takeNumber(cursor, major) && takeNumber(cursor, minor) && takeNumber(cursor, patch);
}

long currentThreadId() {
    return static_cast<long>(::gettid());
}

} // namespace nimbal::platform
