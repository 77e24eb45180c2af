/*
 * Gives benchmarks a throwaway HOME under /tmp, either for the rest of the process or for the life
 * of one object. Both ways make the folder through the same helper and then change the HOME
 * variable, which the whole process shares, so nested TemporaryHome objects have to end in reverse
 * order for HOME to come back right.
 */
#include "bench_home.h"

#include "platform/users/user_ids.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace nimbal::bench {
namespace {

std::string& homeFolder() {
    static std::string folder;
    return folder;
}

// "/tmp/<prefix>XXXXXX" made by mkdtemp, or empty.
std::string makeFolderUnderTmp(const char* prefix) {
    std::string text = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> pattern(text.begin(), text.end());
    pattern.push_back('\0');
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern.data();
}

} // namespace

bool makeBenchHome(const char* prefix) {
    homeFolder() = makeFolderUnderTmp(prefix);
    if (homeFolder().empty()) {
        return false;
    }
    ::setenv("HOME", homeFolder().c_str(), 1);
    platform::test_seam::pretendConsoleUser(platform::effectiveUserId());
    return true;
}

const std::string& benchHome() {
    return homeFolder();
}

TemporaryHome::TemporaryHome(const char* prefix) : path_(makeFolderUnderTmp(prefix)) {
    if (path_.empty()) {
        return;
    }
    const char* home = std::getenv("HOME");
    previous_ = home != nullptr ? home : "";
    ::setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    if (path_.empty()) {
        return;
    }
    if (previous_.empty()) {
        ::unsetenv("HOME");
    } else {
        ::setenv("HOME", previous_.c_str(), 1);
    }
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace nimbal::bench
