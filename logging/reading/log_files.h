#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuda::reading {

// A segment of a log: its path and the local time in its name.
struct SegmentFile {
    std::string path;
    std::string name;
    std::int64_t stamp = 0; // seconds since the epoch
    // When its content was written, in nanoseconds: the order in which the
    // segments were made even when the writers' clocks disagree.
    std::int64_t written = 0;
};

// The time in the name of a segment of the log named `logName` ("Tamis
// 12-24-2026 23-45-28.log" for "Tamis.log"); nothing for any other name,
// the hidden copies that a segmentation makes on the way included.
std::optional<std::int64_t> segmentStamp(std::string_view name, std::string_view logName);

// The segments beside the log at `logPath`, oldest first by the time in
// their names (their names alone sort wrongly across years).
std::vector<SegmentFile> segmentsOf(const std::string& logPath);

// The same segments in the order they were made.
std::vector<SegmentFile> segmentsAsMade(const std::string& logPath);

// The segments of the log, oldest first, then the log itself.
std::vector<std::string> logFilesInOrder(const std::string& logPath);

} // namespace zuda::reading
