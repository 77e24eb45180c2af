#pragma once

#include "platform/base/unique_fd.h"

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
// ".<log>.segment-<from>-XXXXXX" in the log's folder and synced (bytes that
// others appended meanwhile are copied after them, see SegmentCopy); that
// file gets the segment's name as a second link (linkat, which never
// replaces anything); the log is emptied; and only then does the hidden name
// go. So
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

// The copy of the log's bytes [from, end) under a hidden name, on its way to
// becoming a segment: started, grown by what others appended to the log
// meanwhile, and then published under the segment's name, or discarded. A
// copy that is not published by the time the object goes is removed.
class SegmentCopy {
public:
    SegmentCopy() = default;
    SegmentCopy(const SegmentCopy&) = delete;
    SegmentCopy& operator=(const SegmentCopy&) = delete;
    ~SegmentCopy() { discard(); }

    // Copies the log's bytes [from, to) into a new hidden file of `folder`
    // and syncs it; false, leaving nothing behind, when any of it could not
    // be copied (a full disk, say).
    bool start(int folder, const std::string& logName, int log, std::int64_t from, std::int64_t to);
    // Appends the log's bytes [end(), to) and syncs them; false, discarding
    // the copy, when they could not be.
    bool extend(int log, std::int64_t to);
    // Gives the copy the segment's name and makes that name last through a
    // crash of the system; false when the name was taken (errno EEXIST) or
    // the hidden name is gone.
    bool publish(const std::string& segment);
    void discard();

    bool active() const { return copy_.valid() || published_; }
    std::int64_t end() const { return end_; }
    // The hidden name, which marks the segment until the log is emptied.
    const std::string& hiddenName() const { return hidden_; }

private:
    int folder_ = -1;
    std::string hidden_;
    nimbal::platform::UniqueFd copy_;
    std::int64_t end_ = 0;
    bool published_ = false;
};

} // namespace zuda::detail
