#pragma once

#include "logging/reading/log_files.h"
#include "logging/reading/log_record.h"
#include "logging/reading/record_filter.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zuda::reading {

// Takes each record that a reading hands out; false stops the reading.
using RecordSink = std::function<bool(const LogRecord& record)>;

// What a reading reads: the log of a folder with all its segments, read
// while writers append to it and cut it; or one file the caller opened
// (--file), read as it stands.
struct ReadTarget {
    const LogFolder* log = nullptr;
    // False: the segments only (a follower reads the live log itself).
    bool withLive = true;
    int file = -1;
    std::string filePath;
};

// What every reading shares. Filters and output formats to come (a pattern
// on the message, a level range, a field's values) are a RecordFilter
// condition and a RecordSink each; the readings only hand records out.
struct ReadRequest {
    ReadTarget target;
    RecordFilter filter;
    RecordSink sink;
    ProblemSink problems;
};

// Every record oldest first. The segments follow one another in time and are
// read one after another; only files whose times overlap are merged record
// by record, each opened once the merge reaches its first record (at most
// kMostOpen at once). Each file is read in blocks, never held whole, and
// lines and records are bounded (file_lines.h, record_assembler.h).
//
// The live log is read to its end. When writers cut it meanwhile (a
// segmentation copies it into a new segment, then empties it), the reading
// notices it before it takes a block (the log no longer begins with the
// line it began with, or is shorter than the reading's place) and goes on in
// the segment that now holds those bytes, from the same place. So each
// record that was there when the reading started is handed out exactly
// once, however many cuts fall while it reads.
void readOldestFirst(const ReadRequest& request);

// The records newest first (-r), read from the end of each file back in
// blocks: the first come at once and the reading stops as soon as the sink
// says so or `count` records were accepted. Files are merged as above, by
// the time of their last records.
void readNewestFirst(const ReadRequest& request, std::optional<std::size_t> count = {});

// The last `count` accepted records, oldest first (-n): a reading back from
// the end finds where they start in each file, and a reading forward from
// there hands them out; nothing is held but the places.
void readLast(const ReadRequest& request, std::size_t count);

// The most files a merge holds open at once; a file whose records start
// while this many are open waits until one ends.
inline constexpr std::size_t kMostOpen = 32;

namespace test_seam {
// Called before each block of the live log is read, so that a test can cut
// the log at that moment. Null turns it off.
using BeforeLiveBlock = void (*)();
void beforeLiveBlock(BeforeLiveBlock hook);
} // namespace test_seam

} // namespace zuda::reading
