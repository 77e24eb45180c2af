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
    std::string error;
    if (nimbal::platform::removeItem(path, error)) {
        return true;
    }
    Logger::getInstance()->logFatal(nimbal::util::kLogComponent,
                                    "Error in utilDeleteFileIfExitsAtPath %s. error %s",
                                    path.c_str(), error.c_str());
    return false;
}
