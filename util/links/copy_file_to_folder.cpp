/*
 * Copies one file into an existing folder under its own name. The order matters: both ends are
 * checked, the target path is built, a source already in place ends the call with success, and
 * only then is an old target deleted and the data copied. Each failed step is logged and returns
 * false.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>
#include <NimbalBridge/util_links.h>

#include "platform/copy_file_data.h"
#include "util/native_utils_log.h"
#include "util/path_names.h"

namespace {

using nimbal::util::kLogComponent;

} // namespace

bool utilCopySrcFileToDstFolder(const std::string& source, const std::string& folder,
                                bool /*unused*/) {
    Logger* log = Logger::getInstance();
    if (!utilFileExitsAtPath(source)) {
        log->logFatal(kLogComponent, "Error Src file (%s) does not exits.", source.c_str());
        return false;
    }
    if (!utilFolderExitsAtPath(folder)) {
        log->logFatal(kLogComponent,
                      "Error Failed to copy src file to dst (%s) ... either dst does not exits or "
                      "not a folder.",
                      folder.c_str());
        return false;
    }
    // A trailing slash on the folder makes no difference: "/src/a.txt" into "/dst/" gives
    // "/dst/a.txt".
    const std::string target =
        nimbal::util::appendingPathComponent(folder, nimbal::util::lastPathComponent(source));
    // Copying a file into the folder that holds it would delete the only copy
    // before reading it; it is in place already.
    if (nimbal::platform::isSameFile(source, target)) {
        return true;
    }
    if (!utilDeleteFileIfExitsAtPath(target, false)) {
        log->logFatal(kLogComponent, "unable to delete dst file (%s).", target.c_str());
        return false;
    }
    std::string error;
    // `error` can still be empty after a failure; the message then shows "-" in its place.
    if (!nimbal::platform::copyFileToNewPath(source, target, error)) {
        log->logFatal(kLogComponent,
                      "Error Failed to copy. Error(%s). Src file (%s) to dst file(%s).",
                      error.empty() ? "-" : error.c_str(), source.c_str(), target.c_str());
        return false;
    }
    return true;
}
