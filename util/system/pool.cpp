#include <NimbalBridge/util_system_info.h>

#include <memory>
#include <new>

namespace {

// Nothing needs collecting at the end of a caller's scope here; the token
// only stands for the scope, so that calls pair up as they do elsewhere.
struct PoolToken {};

} // namespace

void* utilGetPool() {
    return new (std::nothrow) PoolToken;
}

void utilReleasePool(void* pool) {
    const std::unique_ptr<PoolToken> token(static_cast<PoolToken*>(pool));
}
