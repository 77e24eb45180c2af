#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuda::detail {

// The time-stamped name in the log's open folder `folder` that a segment of
// the log at `path` gets now; false when something is at that name already
// (a segment made earlier in the same second, say).
bool freeSegmentName(int folder, const std::string& path, std::string& segment);

// A segment is made in three steps, each of which a crash may interrupt:
// the log's bytes [from, size) are copied into a new hidden file
// ".<log>.segment-<from>-XXXXXX" in the log's folder and synced; that file
// gets the segment's name as a second link (linkat, which never replaces
// anything); the log is emptied; and only then does the hidden name go. So
// a hidden name with one link is a copy cut short, to be removed, and one
// with a second link says "the log's first from + size bytes are in
// segments", true as long as the log still holds those bytes. (A segment
// deleted by hand before the next check leaves its hidden name with one
// link; its records, still in the log, then go into a segment again.)

// How many bytes at the start of the log `log` (open for reading, `size`
// bytes long, named `logName` in `folder`) an interrupted segmentation has
// already put into segments; 0 when none did. Removes the copies cut short.
// `pending` receives the hidden names to remove once the log is emptied.
std::int64_t bytesAlreadySegmented(int folder, const std::string& logName, int log,
                                   std::int64_t size, std::vector<std::string>& pending);

// Makes `segment` hold the log's bytes [from, to) in full, or leaves
// nothing at all behind (a full disk, say); `pending` receives the hidden
// name that marks the new segment until the log is emptied.
bool copyIntoSegment(int folder, const std::string& logName, int log, std::int64_t from,
                     std::int64_t to, const std::string& segment, std::string& pending);

void removePending(int folder, const std::vector<std::string>& pending);

} // namespace zuda::detail
