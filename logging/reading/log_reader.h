#pragma once

#include "logging/reading/log_record.h"
#include "logging/reading/record_filter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zuda::reading {

// Takes each record that a reading hands out; false stops the reading.
using RecordSink = std::function<bool(const LogRecord& record)>;

// A file that could not be read, and why (an errno value).
struct ReadProblem {
    std::string path;
    int error = 0;
};

// Reads the records of `files` (oldest file first) in time order, oldest
// first: the files are merged record by record, so that files whose times
// overlap still come out in order. Each file is read in blocks, never held
// whole. Only records that `filter` accepts reach `sink`. A file that is
// missing is skipped; one that cannot be read is noted in `problems`.
void readOldestFirst(const std::vector<std::string>& files, const RecordFilter& filter,
                     const RecordSink& sink, std::vector<ReadProblem>& problems);

// The same records newest first. One file is held at a time, newest file
// first: segments follow one another in time.
void readNewestFirst(const std::vector<std::string>& files, const RecordFilter& filter,
                     const RecordSink& sink, std::vector<ReadProblem>& problems);

// The last `count` records that `filter` accepts, oldest first, read from
// the newest file back only as far as they reach; never more than `count`
// records held.
std::vector<LogRecord> lastRecords(const std::vector<std::string>& files, std::size_t count,
                                   const RecordFilter& filter, std::vector<ReadProblem>& problems);

} // namespace zuda::reading
