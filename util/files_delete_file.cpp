#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/file_tree.h"
#include "util/native_utils_log.h"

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
