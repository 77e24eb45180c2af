#pragma once

#include <NimbalBridge/zuda_binary_lock.h>

#include "locks/scoped_hold.h"

namespace zuda::detail {

// The log file's lock, held for one scope.
using BinaryLockHold =
    nimbal::locks::ScopedHold<BinaryLock, &BinaryLock::wait, &BinaryLock::release>;

} // namespace zuda::detail
