#pragma once

#include "platform/base/unique_fd.h"
#include "platform/users/file_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuda::reading {

// A file of the log that could not be read, or that was left out because it
// is not a regular file (a FIFO, a device, a folder or a symbolic link in a
// segment's place). `error` is an errno value; `skipped` tells the second
// kind, which does not make the reading fail.
struct ReadProblem {
    std::string path;
    int error = 0; // kNotRegular (below) for a file that is not a regular one
    bool skipped = false;
};

// Takes each problem as the reading meets it, so that none is held.
using ProblemSink = std::function<void(const ReadProblem& problem)>;

// A segment of a log, as small as it can be kept: the log's name and the
// local time in its name give the rest. 100,000 segments take 1.6 MB.
struct Segment {
    // Seconds since the epoch of the local time in its name (the order in
    // which segments were made, as far as the writers' clocks agree).
    std::int64_t stamp = 0;
    // That local time as the number YYYYMMDDhhmmss, which gives its name back.
    std::int64_t civil = 0;
};

// The time in the name of a segment of the log named `logName` ("Tamis
// 12-24-2026 23-45-28.log" for "Tamis.log"); nothing for any other name,
// the hidden copies that a segmentation makes on the way included.
std::optional<std::int64_t> segmentStamp(std::string_view name, std::string_view logName);

// The folder of a log, opened once, and every file of the log opened
// relative to it, never by a path that could be changed on the way:
// O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, then only a regular file is kept (a
// FIFO opens without blocking and is refused; a link is refused by the open
// itself). When root reads a folder that another user owns, every look into
// it is made with that user's file identity, as the writer makes its own
// (target_folder.h), so a hard link to a file that user cannot read reads as
// refused. Nothing here creates, changes or removes anything.
class LogFolder {
public:
    // `folder` is open with O_PATH (or for reading); `owner` the ids to take
    // on for each look into it.
    LogFolder(nimbal::platform::UniqueFd folder, std::string folderPath, std::string logName,
              std::optional<nimbal::platform::FileIdentity::Ids> owner);

    // The folder of the log at `logPath`, reached as the path says and read
    // with the caller's own rights (a caller's own --file, a test). Nothing,
    // with errno set, when it is not there.
    static std::optional<LogFolder> openPath(const std::string& logPath);

    // The same folder through a descriptor of its own.
    std::optional<LogFolder> clone() const;

    // The ids root takes on to read a folder that `folderOwner` owns; nothing
    // when the caller works as itself.
    static std::optional<nimbal::platform::FileIdentity::Ids> readerIds(uid_t folderOwner);

    const std::string& folderPath() const { return folderPath_; }
    const std::string& logName() const { return logName_; }
    std::string logPath() const { return pathOf(logName_); }
    std::string pathOf(const std::string& name) const;
    int fd() const { return folder_.get(); }

    // The segments beside the log, oldest first by the time in their names
    // (their names alone sort wrongly across years); a name that is no
    // segment's is not looked at. With `asMade`, in the order they were
    // written (their modification times), which needs one status each.
    std::vector<Segment> segments(bool asMade = false) const;
    std::string segmentName(const Segment& segment) const;

    // The regular file `name` in the folder, open for reading. Invalid when
    // it is not: errno ENOENT when there is nothing at the name (no
    // problem), anything else noted in `problems` (a non-regular file as
    // skipped).
    nimbal::platform::UniqueFd openFile(const std::string& name, const ProblemSink& problems) const;

    // Whether anything is at `name` (a link itself counts).
    bool exists(const std::string& name) const;

    // Whether the identity needed to look into the folder could be taken.
    bool usable() const;

private:
    nimbal::platform::UniqueFd folder_;
    std::string folderPath_;
    std::string logName_;
    std::optional<nimbal::platform::FileIdentity::Ids> owner_;
};

// A regular file named by the caller (--file), opened with the caller's own
// rights (a link at the path is followed: the caller chose it) and without
// blocking; invalid when it cannot be opened (errno set) or is not a regular
// file (errno kNotRegular).
nimbal::platform::UniqueFd openCallersFile(const std::string& path);

// Stands for "not a regular file" where an errno value is expected: Linux
// has no EFTYPE. Never a value errno takes.
constexpr int kNotRegular = -1;
// Stands for "the live log was emptied while it was read, and no new segment
// holds what it held" (emptied by hand, or its segment removed at once).
constexpr int kLostInCut = -2;

// "not a regular file" for kNotRegular, a text for kLostInCut and ELOOP,
// else strerror's text.
std::string describeError(int error);

} // namespace zuda::reading
