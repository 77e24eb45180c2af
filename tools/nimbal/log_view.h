#pragma once

#include "nimbal/commands.h"

#include "logging/reading/log_reader.h"
#include "logging/reading/log_record.h"
#include "logging/reading/record_filter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nimbal::tool {

// What `log show` and `log follow` were asked for.
struct LogView {
    zuda::reading::RecordFilter filter;
    // -n: how many of the last records; nothing for all of them.
    std::optional<std::size_t> lines;
    bool linesGiven = false;
    bool reverse = false;
    bool json = false;
    bool follow = false;
    bool help = false;
    std::string file;
};

extern const Command kLogShowCommand;
extern const Command kLogFollowCommand;

// Reads the options of `command` (show, or follow when `following`); 0, or
// the exit status of a usage error already reported.
int parseLogView(const Command& command, const Arguments& arguments, bool following, LogView& view);

// The log file to read: --file, or the process log.
std::string logToRead(const LogView& view);

// One record on standard output, as text or as a JSON line.
void printRecord(const zuda::reading::LogRecord& record, bool json);

// Each file that could not be read, on standard error; kExitFailed when
// there was one, else 0.
int reportProblems(const Command& command, const std::vector<zuda::reading::ReadProblem>& problems);

// Follows the log (see LogFollower) after showing its last records; ends
// with 0 on SIGINT or SIGTERM.
int followLog(const Command& command, const LogView& view);

} // namespace nimbal::tool
