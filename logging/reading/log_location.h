#pragma once

#include "logging/reading/log_files.h"

#include <optional>
#include <string>

namespace zuda::reading {

// The name the process log has in the logs folder (process_logger.cpp gives
// it to the facade's file target).
inline constexpr const char* kProcessLogName = "Tamis.log";

// Where the process log of the user at the console is, found as the writer
// finds it (zuda::getUserFolder, then ~/Library/Logs) but without making,
// registering or opening for writing anything: no log target, no folder
// made, no segmentation. The folders below the home folder are reached
// without following a link, as the writer reaches them.
struct ConsoleUserLog {
    // The log's path; empty when there is no home folder to put it in.
    std::string path;
    // The open logs folder; nothing when it cannot be opened, and then
    // `error` says why (ENOENT: no log was ever written there).
    std::optional<LogFolder> folder;
    int error = 0;
};

ConsoleUserLog findConsoleUserLog();

} // namespace zuda::reading
