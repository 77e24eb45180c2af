#include "bench_home.h"

#include "platform/user_ids.h"

#include <cstdlib>
#include <vector>

namespace nimbal::bench {
namespace {

std::string& homeFolder() {
    static std::string folder;
    return folder;
}

} // namespace

bool makeBenchHome(const char* prefix) {
    std::string text = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> pattern(text.begin(), text.end());
    pattern.push_back('\0');
    if (::mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    homeFolder() = pattern.data();
    ::setenv("HOME", homeFolder().c_str(), 1);
    platform::test_seam::pretendConsoleUser(platform::effectiveUserId());
    return true;
}

const std::string& benchHome() {
    return homeFolder();
}

} // namespace nimbal::bench
