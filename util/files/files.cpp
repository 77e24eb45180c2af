#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/atomic_file.h"
#include "platform/file_tree.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

bool utilCreateFileWithData(const void* data, int length, const std::string& path) {
    // A negative length has no bytes to write and must not turn into a huge
    // unsigned size.
    if (path.empty() || length < 0) {
        return false;
    }
    return nimbal::platform::replaceFileAtomically(path, data, static_cast<std::size_t>(length));
}

bool utilDeleteFileIfExitsAtPath(const std::string& path, bool /*unused*/) {
    // A folder, or a link that leads to one or to nothing, is not a file and
    // stays where it is.
    if (!utilFileExitsAtPath(path)) {
        return true;
    }
    const nimbal::platform::Status removed = nimbal::platform::removeItem(path);
    if (removed.ok()) {
        return true;
    }
    Logger::getInstance()->logFatal(nimbal::util::kLogComponent,
                                    "Error in utilDeleteFileIfExitsAtPath %s. error %s",
                                    path.c_str(), removed.describe().c_str());
    return false;
}

bool utilRenamePathToPath(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    const int errnum = errno;
    Logger::getInstance()->logFatal(
        nimbal::util::kLogComponent,
        "Failed to rename. Error code (%d:%s). Directory from %s to %s.", errnum,
        std::strerror(errnum), from.c_str(), to.c_str());
    return false;
}

bool utilFlushFileBuffers(const std::string& /*path*/) {
    // Nothing is held back here: utilCreateFileWithData syncs its file before
    // it returns.
    return true;
}
