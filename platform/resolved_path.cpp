#include "platform/resolved_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace nimbal::platform {
namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

std::optional<std::string> resolvedPath(const std::string& path, int& error) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        error = errno;
        return std::nullopt;
    }
    return std::string(resolved.get());
}

} // namespace nimbal::platform
