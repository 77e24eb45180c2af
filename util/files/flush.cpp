#include <NimbalBridge/util_files.h>

bool utilFlushFileBuffers(const std::string& /*path*/) {
    // Nothing is held back here: utilCreateFileWithData syncs its file before
    // it returns.
    return true;
}
