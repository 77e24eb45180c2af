/*
 * Reads the kernel's release text from uname, or from a test override, and parses up to three
 * numbers separated by dots from its start. The lookup that needs all three builds on the one that
 * counts them, so an override reaches both. The calling thread's kernel id is asked of the system
 * directly.
 */
#include "platform/os_version.h"

#include <cstdlib>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

struct KernelReleaseSeam {
    std::mutex mutex;
    // Kept apart from `release`, since an empty `release` is itself a pretended answer: uname
    // failing.
    bool active = false;
    std::optional<std::string> release;
};

KernelReleaseSeam& seam() {
    static KernelReleaseSeam instance;
    return instance;
}

std::optional<std::string> kernelRelease() {
    {
        auto& s = seam();
        const std::lock_guard<std::mutex> guard(s.mutex);
        if (s.active) {
            return s.release;
        }
    }
    struct utsname names {};
    if (::uname(&names) != 0) {
        return std::nullopt;
    }
    return std::string(names.release);
}

bool startsWithDigit(const char* text) {
    return *text >= '0' && *text <= '9';
}

} // namespace

int leadingVersionNumbers(const char* release, long (&parts)[3]) {
    int count = 0;
    const char* text = release;
    for (long& part : parts) {
        // strtol alone would accept leading blanks or a sign, reading "6.-1" as two numbers. The
        // end of the text is no digit either, so "6." stops here with a count of 1.
        if (!startsWithDigit(text)) {
            break;
        }
        char* end = nullptr;
        // Beyond the range of a long, strtol answers LONG_MAX.
        part = std::strtol(text, &end, 10);
        ++count;
        // In "6.1-rc3" the second number ends at "-", so the count stays 2 and the third part is
        // untouched.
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
    // Parsed into a local array so that the caller's three values change only when all were read.
    long parts[3] = {0, 0, 0};
    if (operatingSystemVersionParts(parts) != 3) {
        return false;
    }
    major = parts[0];
    minor = parts[1];
    patch = parts[2];
    return true;
}

long currentThreadId() {
    return static_cast<long>(::gettid());
}

namespace test_seam {

void pretendKernelRelease(std::optional<std::string> release) {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.active = true;
    s.release = std::move(release);
}

void stopPretendingKernelRelease() {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.active = false;
    s.release.reset();
}

} // namespace test_seam
} // namespace nimbal::platform
