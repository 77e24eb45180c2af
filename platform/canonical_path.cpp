/*
 * Resolves a path through realpath and reports a failure as its errno value beside an empty
 * optional.
 */
#include "platform/canonical_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace nimbal::platform {

std::optional<std::string> canonicalPath(const std::string& path, int& error) {
    // Given no buffer, realpath allocates the result with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        error = errno;
        return std::nullopt;
    }
    error = 0;
    return std::string(resolved.get());
}

} // namespace nimbal::platform
