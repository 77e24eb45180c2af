#pragma once

#include "logging/reading/log_files.h"
#include "logging/reading/log_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbal::test {

// How a test reads a log: the three readings of nimbal log show.
enum class ReadMode { OldestFirst, NewestFirst, Last };

// The records of the log at `logPath` and its segments, read in `mode`
// (`count` for NewestFirst and Last); the problems met go to `problems`.
std::vector<zuda::reading::LogRecord>
readLog(const std::string& logPath, ReadMode mode, const zuda::reading::RecordFilter& filter = {},
        std::optional<std::size_t> count = {},
        std::vector<zuda::reading::ReadProblem>* problems = nullptr);

// The paths of the segments of the log at `logPath`, oldest first.
std::vector<std::string> segmentPaths(const std::string& logPath);

} // namespace nimbal::test
