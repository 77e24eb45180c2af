#include "platform/machine/os_version.h"

#include "platform/base/pretended_answer.h"

#include <cstdlib>
#include <sys/utsname.h>

namespace nimbal::platform {
namespace {

PretendedAnswer<std::string>& pretended() {
    static PretendedAnswer<std::string> instance;
    return instance;
}

std::optional<std::string> systemKernelRelease() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return std::nullopt;
    }
    return std::string(names.release);
}

std::optional<std::string> kernelRelease() {
    return pretended().answerOr(systemKernelRelease);
}

bool startsWithDigit(const char* text) {
    return *text >= '0' && *text <= '9';
}

} // namespace

int leadingVersionNumbers(const char* release, long (&parts)[3]) {
    int count = 0;
    const char* text = release;
    for (long& part : parts) {
        if (!startsWithDigit(text)) {
            break;
        }
        char* end = nullptr;
        // Beyond the range of a long, strtol answers LONG_MAX.
        part = std::strtol(text, &end, 10);
        ++count;
        if (*end != '.') {
            break;
        }
        text = end + 1;
    }
    return count;
}

int operatingSystemVersionParts(long (&parts)[3]) {
    const auto release = kernelRelease();
    return release ? leadingVersionNumbers(release->c_str(), parts) : 0;
}

bool operatingSystemVersion(long& major, long& minor, long& patch) {
    long parts[3] = {0, 0, 0};
    if (operatingSystemVersionParts(parts) != 3) {
        return false;
    }
    major = parts[0];
    minor = parts[1];
    patch = parts[2];
    return true;
}

namespace test_seam {

void pretendKernelRelease(std::optional<std::string> release) {
    pretended().pretend(std::move(release));
}

void stopPretendingKernelRelease() {
    pretended().stop();
}

} // namespace test_seam
} // namespace nimbal::platform
