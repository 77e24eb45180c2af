#include <NimbalBridge/orv_lock_class.h>

// Out of line, so that the class's type information is emitted here once.
ORVLockClass::~ORVLockClass() = default;

bool ORVLockClass::open() {
    return false;
}
