/*
 * Wraps realpath in its allocating form and copies the result into a string, so the malloc'd
 * buffer is freed on return.
 */
#include "platform/resolved_path.h"

#include <cstdlib>
#include <memory>

namespace nimbal::platform {
namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

Result<std::string> resolvedPath(const std::string& path) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        return lastError();
    }
    return std::string(resolved.get());
}

} // namespace nimbal::platform
