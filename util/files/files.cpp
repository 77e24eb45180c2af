#include <NimbalBridge/util_files.h>

#include "platform/atomic_file.h"

#include <cstddef>

bool utilCreateFileWithData(const void* data, int length, const std::string& path) {
    // A negative length has no bytes to write and must not turn into a huge
    // unsigned size.
    if (path.empty() || length < 0) {
        return false;
    }
    return nimbal::platform::replaceFileAtomically(path, data, static_cast<std::size_t>(length));
}
