#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/files/files_in_folder.h"
#include "logging/files/log_rotation.h"
#include "logging/files/target_folder.h"
#include "platform/base/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda {
namespace {

using detail::LogPlace;
using detail::placeOf;

// The name of `stamped` in the log's folder; false when the stamp would
// move it out of that folder.
bool nameBeside(const std::string& path, const std::string& stamped, std::string& name) {
    const LogPlace log = placeOf(path);
    const LogPlace beside = placeOf(stamped);
    if (beside.folder != log.folder || beside.name.empty()) {
        return false;
    }
    name = beside.name;
    return true;
}

// The extension of the file name itself; a dot in a folder name does not
// make one (a name without an extension gets none appended).
bool nameExtension(const std::string& path, std::string& extension) {
    std::string found;
    if (!getFileExtension(path, found) || found.find('/') != std::string::npos) {
        return false;
    }
    extension = found;
    return true;
}

bool timeStampedName(const std::string& path, std::string& stamped) {
    std::string name = path;
    std::string dateTime;
    if (!removeFileExtension(name) || !getDatetime(dateTime)) {
        return false;
    }
    name += ' ';
    name += dateTime;
    std::string extension;
    if (nameExtension(path, extension) && !addFileExtension(name, extension.c_str())) {
        return false;
    }
    stamped = name;
    return true;
}

} // namespace

bool appendTimeStampToFile(std::string& path) {
    std::string stamped;
    if (timeStampedName(path, stamped)) {
        path = stamped;
    }
    return true;
}

namespace detail {

bool freeSegmentName(int folder, const std::string& path, std::string& segment) {
    std::string stamped = path;
    appendTimeStampToFile(stamped);
    return nameBeside(path, stamped, segment) && !somethingIn(folder, segment);
}

namespace {

using nimbal::platform::UniqueFd;

std::string hiddenPrefix(const std::string& logName) {
    return "." + logName + ".segment-";
}

// A hidden name with a second link: the log's bytes [from, end) are in a
// segment.
struct Marker {
    std::string name;
    std::int64_t from = 0;
    std::int64_t end = 0;
};

bool readMarker(int folder, const std::string& name, std::size_t prefix, Marker& marker) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    if (status.st_nlink < 2) {
        // A copy that never became a segment.
        removeRegularIn(folder, name);
        return false;
    }
    const char* digits = name.c_str() + prefix;
    const char* stop = name.c_str() + name.size();
    const auto parsed = std::from_chars(digits, stop, marker.from);
    marker.name = name;
    marker.end = marker.from + static_cast<std::int64_t>(status.st_size);
    return parsed.ec == std::errc() && parsed.ptr != stop && *parsed.ptr == '-' && marker.from >= 0;
}

// Whether the log still holds the marked bytes where they were copied
// from. After the log was emptied it holds new records there, or fewer
// bytes: lines carry their time to the millisecond and their process and
// thread, so new records never repeat a segment's bytes in full.
bool stillInLog(int folder, int log, std::int64_t size, const Marker& marker) {
    if (marker.end > size) {
        return false;
    }
    const UniqueFd copy = openRegularIn(folder, marker.name);
    return copy && sameBytes(copy.get(), 0, log, marker.from, marker.end - marker.from);
}

} // namespace

std::int64_t bytesAlreadySegmented(int folder, const std::string& logName, int log,
                                   std::int64_t size, std::vector<std::string>& pending) {
    const std::string prefix = hiddenPrefix(logName);
    Marker newest;
    for (const std::string& name : namesStartingWith(folder, prefix)) {
        Marker marker;
        if (readMarker(folder, name, prefix.size(), marker)) {
            pending.push_back(name);
            newest = marker.end > newest.end ? marker : newest;
        } else if (!marker.name.empty()) {
            pending.push_back(name);
        }
    }
    // Each segmentation starts where the newest marker ends, so the newest
    // one covers all earlier ones.
    if (newest.end > 0 && stillInLog(folder, log, size, newest)) {
        return newest.end;
    }
    removePending(folder, pending);
    pending.clear();
    return 0;
}

bool copyIntoSegment(int folder, const std::string& logName, int log, std::int64_t from,
                     std::int64_t to, const std::string& segment, std::string& pending) {
    SegmentCopy copy;
    if (!copy.start(folder, logName, log, from, to) || !copy.publish(segment)) {
        return false;
    }
    pending = copy.hiddenName();
    return true;
}

bool SegmentCopy::start(int folder, const std::string& logName, int log, std::int64_t from,
                        std::int64_t to) {
    discard();
    folder_ = folder;
    copy_ = createUniqueIn(folder, hiddenPrefix(logName) + std::to_string(from) + "-", hidden_);
    if (!copy_) {
        hidden_.clear();
        return false;
    }
    end_ = from;
    return extend(log, to);
}

bool SegmentCopy::extend(int log, std::int64_t to) {
    if (!copy_ || published_) {
        return false;
    }
    if (!copyRange(log, end_, to, copy_.get()) || ::fsync(copy_.get()) != 0) {
        discard();
        return false;
    }
    end_ = to;
    return true;
}

bool SegmentCopy::publish(const std::string& segment) {
    if (!copy_ || published_) {
        return false;
    }
    if (!linkIn(folder_, hidden_, segment)) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    copy_.reset();
    published_ = true;
    // The segment's name reaches the disk before the log is emptied, so
    // that not even a power cut loses the records from both.
    (void)syncFolder(folder_);
    return true;
}

void SegmentCopy::discard() {
    if (copy_) {
        copy_.reset();
        removeRegularIn(folder_, hidden_);
    }
}

void removePending(int folder, const std::vector<std::string>& pending) {
    for (const std::string& name : pending) {
        removeRegularIn(folder, name);
    }
}

} // namespace detail

bool LogTargetDefault::cleanFile() {
    stream.close();
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    return owner && detail::emptyFileIn(logs->fd.get(), placeOf(path).name);
}

bool LogTargetDefault::renameLogFile() {
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    std::string stamped;
    std::string stampedName;
    if (!owner || !timeStampedName(path, stamped) || !nameBeside(path, stamped, stampedName) ||
        detail::somethingIn(logs->fd.get(), stampedName) ||
        !detail::renameIn(logs->fd.get(), placeOf(path).name, stampedName)) {
        return false;
    }
    renamedFilePath = stamped;
    return true;
}

} // namespace zuda
