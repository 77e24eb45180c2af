#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/files/atomic_file.h"
#include "platform/paths/safe_entry.h"
#include "platform/paths/safe_path.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>

bool utilCreateFileWithData(const void* data, int length, const std::string& path) {
    // A negative length has no bytes to write and must not turn into a huge
    // unsigned size.
    if (path.empty() || length < 0) {
        return false;
    }
    return nimbal::platform::replaceFileAtomically(path, data, static_cast<std::size_t>(length));
}

namespace {

bool deleteFileFailed(const std::string& path, const nimbal::platform::Status& failure) {
    Logger::getInstance()->logFatal(nimbal::util::kLogComponent,
                                    "Error in utilDeleteFileIfExitsAtPath %s. error %s",
                                    path.c_str(), failure.describe().c_str());
    return false;
}

} // namespace

bool utilDeleteFileIfExitsAtPath(const std::string& path, bool /*unused*/) {
    // A folder, or a link that leads to one or to nothing, is not a file and
    // stays where it is. A path that root may not safely follow (the
    // root-in-a-user's-home rule, platform/paths/safe_entry.h) is not taken for a
    // missing file.
    const nimbal::platform::Result<struct stat> item = nimbal::platform::itemStatus(path);
    if (!item && !nimbal::platform::isUnsafeLink(item.status())) {
        return true;
    }
    if (!item) {
        return deleteFileFailed(path, nimbal::platform::Status{item.error(), path});
    }
    if (S_ISDIR(item->st_mode)) {
        return true;
    }
    // A folder put in the file's place since the look stays as well.
    const nimbal::platform::Status removed = nimbal::platform::removeNonFolder(path);
    return removed.ok() || removed.error == EISDIR || deleteFileFailed(path, removed);
}

bool utilRenamePathToPath(const std::string& from, const std::string& to) {
    const nimbal::platform::Status renamed = nimbal::platform::renameEntry(from, to);
    if (renamed.ok()) {
        return true;
    }
    Logger::getInstance()->logFatal(
        nimbal::util::kLogComponent,
        "Failed to rename. Error code (%d:%s). Directory from %s to %s.", renamed.error,
        std::strerror(renamed.error), from.c_str(), to.c_str());
    return false;
}

bool utilFlushFileBuffers(const std::string& /*path*/) {
    // Nothing is held back here: utilCreateFileWithData syncs its file before
    // it returns.
    return true;
}
