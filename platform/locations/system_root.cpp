#include <NimbalBridge/system_root.h>

#include "platform/paths/path_names.h"

#include <mutex>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

struct SystemRootSetting {
    std::mutex mutex;
    std::string root; // "" is "/"
};

SystemRootSetting& setting() {
    static SystemRootSetting instance;
    return instance;
}

} // namespace

bool setSystemRoot(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || folder.front() != '/' || ::stat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return false;
    }
    auto& s = setting();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.root = asPathPrefix(folder);
    return true;
}

std::string systemRoot() {
    auto& s = setting();
    const std::lock_guard<std::mutex> guard(s.mutex);
    return s.root;
}

std::string underSystemRoot(const std::string& absolutePath) {
    return systemRoot() + absolutePath;
}

} // namespace nimbal::platform
