/*
 * Finds the segments of a log by the local time in their names and opens them, and the log,
 * relative to one folder descriptor. segmentOf turns a name into a Segment and segmentName turns
 * it back, so a listing from segments keeps two numbers for each file and the name is rebuilt when
 * needed. Where an owner is set, each look into the folder first takes on that owner's identity
 * through AsOwner and gives up if it is not active. Failures to open go to the caller's
 * ProblemSink, errno or both.
 */
#include "logging/reading/log_files.h"

#include "logging/line_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zuda::reading {
namespace {

using nimbal::platform::FileIdentity;
using nimbal::platform::UniqueFd;

// O_NOCTTY matters because the kind of file is checked only after the open: a terminal device at
// the name must not become the process's controlling terminal.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// "Tamis.log" as "Tamis" and ".log" (no extension: the whole name and "").
std::pair<std::string_view, std::string_view> stemAndExtension(std::string_view logName) {
    const std::size_t dot = logName.rfind('.');
    // A dot in first place does not start an extension: ".log" is all stem.
    if (dot == std::string_view::npos || dot == 0) {
        return {logName, {}};
    }
    return {logName.substr(0, dot), logName.substr(dot)};
}

// "MM-DD-YYYY HH-MM-SS", exactly as the writer makes it (kSegmentStampFormat).
bool readStampText(std::string_view text, int (&parts)[6]) {
    // Where each number starts and how many digits it has, month first: "12-24-2026 23-45-28"
    // gives 12, 24, 2026, 23, 45, 28.
    static constexpr std::size_t kStarts[6] = {0, 3, 6, 11, 14, 17};
    static constexpr std::size_t kLengths[6] = {2, 2, 4, 2, 2, 2};
    static constexpr char kShape[] = "00-00-0000 00-00-00";
    if (text.size() != sizeof kShape - 1) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape stands for any digit; every other character must match exactly. The
        // digits can therefore be converted below without further checks.
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    for (std::size_t p = 0; p < 6; ++p) {
        parts[p] = 0;
        for (std::size_t i = 0; i < kLengths[p]; ++i) {
            parts[p] = parts[p] * 10 + (text[kStarts[p] + i] - '0');
        }
    }
    return true;
}

std::optional<Segment> segmentOf(std::string_view name, std::string_view logName) {
    const auto [stem, extension] = stemAndExtension(logName);
    // The length is tested first, so that stem, space and extension cannot overlap and the
    // indexing and lengths below stay in range. "Tamis.log" itself has 9 characters, not more than
    // 5 + 1 + 4, and is refused.
    if (name.size() <= stem.size() + 1 + extension.size() || name.substr(0, stem.size()) != stem ||
        name[stem.size()] != ' ' || name.substr(name.size() - extension.size()) != extension) {
        return std::nullopt;
    }
    int parts[6];
    if (!readStampText(
            name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size()),
            parts)) {
        return std::nullopt;
    }
    const int month = parts[0];
    const int day = parts[1];
    const int year = parts[2];
    // Second 60 allows for a leap second. Day 31 is accepted in every month: mktime carries the
    // excess over, while civil keeps the digits of the name.
    if (month < 1 || month > 12 || day < 1 || day > 31 || parts[3] > 23 || parts[4] > 59 ||
        parts[5] > 60 || year < 1900) {
        return std::nullopt;
    }
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = parts[3];
    local.tm_min = parts[4];
    local.tm_sec = parts[5];
    // Lets mktime work out whether daylight saving time held at that local time.
    local.tm_isdst = -1;
    const time_t stamp = std::mktime(&local);
    if (stamp == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    Segment segment;
    segment.stamp = static_cast<std::int64_t>(stamp);
    // Each step makes room for two more digits: 2026, 12, 24, 23, 45, 28 become 20261224234528.
    segment.civil =
        ((((static_cast<std::int64_t>(year) * 100 + month) * 100 + day) * 100 + parts[3]) * 100 +
         parts[4]) *
            100 +
        parts[5];
    return segment;
}

// The identity of the folder's owner for the life of the object, when one
// is needed.
class AsOwner {
public:
    explicit AsOwner(const std::optional<FileIdentity::Ids>& owner) {
        if (owner) {
            identity.emplace(*owner);
        }
    }
    // Without an owner there is nothing to take on, so the caller's own rights count as active.
    // With one, ask this before touching the folder.
    bool active() const { return !identity || identity->active(); }

private:
    std::optional<FileIdentity> identity;
};

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

} // namespace

std::optional<std::int64_t> segmentStamp(std::string_view name, std::string_view logName) {
    const std::optional<Segment> segment = segmentOf(name, logName);
    return segment ? std::optional<std::int64_t>(segment->stamp) : std::nullopt;
}

LogFolder::LogFolder(UniqueFd folder, std::string folderPath, std::string logName,
                     std::optional<FileIdentity::Ids> owner)
    : folder_(std::move(folder)), folderPath_(std::move(folderPath)), logName_(std::move(logName)),
      owner_(std::move(owner)) {}

std::optional<FileIdentity::Ids> LogFolder::readerIds(uid_t folderOwner) {
    // Only root can need another identity, and for a folder of root's own there is none to change
    // to.
    if (::geteuid() != 0 || folderOwner == 0) {
        return std::nullopt;
    }
    return FileIdentity::accountIds(folderOwner);
}

std::optional<LogFolder> LogFolder::openPath(const std::string& logPath) {
    const std::size_t slash = logPath.rfind('/');
    // "x.log" gives ".", "/x.log" gives "/" and "/a/x.log" gives "/a". The root case is apart
    // because cutting at the slash would leave an empty path.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : logPath.substr(0, slash));
    const std::string name = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    return LogFolder(std::move(fd), folder, name, std::nullopt);
}

std::optional<LogFolder> LogFolder::clone() const {
    // The copy is closed on exec like the first one; a plain dup would lose that flag.
    UniqueFd fd(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) {
        return std::nullopt;
    }
    return LogFolder(std::move(fd), folderPath_, logName_, owner_);
}

std::string LogFolder::pathOf(const std::string& name) const {
    std::string path = folderPath_;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

bool LogFolder::usable() const {
    const AsOwner owner(owner_);
    return owner.active();
}

std::vector<Segment> LogFolder::segments(bool asMade) const {
    std::vector<Segment> found;
    const AsOwner owner(owner_);
    // An empty list also comes back when the identity or the listing fails; usable tells the first
    // of these from a folder without segments.
    if (!owner.active()) {
        return found;
    }
    // A descriptor opened with O_PATH cannot be listed. Opening "." through it gives a readable
    // one for the same folder, with a position of its own, so each call lists from the start.
    UniqueFd listingFd(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listingFd) {
        return found;
    }
    // From here the DIR owns the descriptor and closedir closes it, hence the release below. That
    // waits for success, because after a failed fdopendir listingFd must still close it.
    const std::unique_ptr<DIR, FolderCloser> listing(::fdopendir(listingFd.get()));
    if (!listing) {
        return found;
    }
    (void)listingFd.release();
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::optional<Segment> segment = segmentOf(entry->d_name, logName_);
        if (!segment) {
            continue;
        }
        found.push_back(*segment);
    }
    if (!asMade) {
        // Different names can share a stamp: 02-30-2026 is carried over to 03-02-2026. civil then
        // decides, so the order does not depend on the listing.
        std::sort(found.begin(), found.end(), [](const Segment& a, const Segment& b) {
            return a.stamp < b.stamp || (a.stamp == b.stamp && a.civil < b.civil);
        });
        return found;
    }
    // Few segments are asked for this way (those new since a look before),
    // so one status each costs little.
    std::vector<std::pair<std::int64_t, Segment>> keyed;
    keyed.reserve(found.size());
    for (const Segment& segment : found) {
        struct stat status {};
        // Stays 0 when the status cannot be had, as when the segment was removed since the
        // listing; such a segment sorts first and is still returned.
        std::int64_t time = 0;
        if (::fstatat(folder_.get(), segmentName(segment).c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0) {
            time = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                   status.st_mtim.tv_nsec;
        }
        keyed.emplace_back(time, segment);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Segments with the same modification time fall back to the time in their names.
        return a.first != b.first ? a.first < b.first : a.second.stamp < b.second.stamp;
    });
    found.clear();
    for (const auto& entry : keyed) {
        found.push_back(entry.second);
    }
    return found;
}

std::string LogFolder::segmentName(const Segment& segment) const {
    const auto [stem, extension] = stemAndExtension(logName_);
    std::int64_t civil = segment.civil;
    int parts[6];
    // Undoes the packing from the right: 20261224234528 gives 28, 45, 23, 24 and 12, and the 2026
    // left over is the year, the one part of four digits.
    for (int i = 5; i >= 0; --i) {
        const std::int64_t unit = i == 0 ? 10000 : 100;
        parts[i] = static_cast<int>(civil % unit);
        civil /= unit;
    }
    // parts: year, month, day, hour, minute, second
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d-%02d-%02d", parts[1], parts[2], parts[0],
                  parts[3], parts[4], parts[5]);
    std::string name(stem);
    name += ' ';
    name += text;
    name += extension;
    return name;
}

UniqueFd LogFolder::openFile(const std::string& name, const ProblemSink& problems) const {
    const AsOwner owner(owner_);
    if (!owner.active()) {
        errno = EPERM;
        problems({pathOf(name), EPERM, false});
        return UniqueFd();
    }
    UniqueFd file(::openat(folder_.get(), name.c_str(), kFileFlags));
    if (!file) {
        // Saved before the sink runs, since the sink may change errno, and put back afterwards
        // because callers tell a missing file from a failure by it.
        const int error = errno;
        // With O_NOFOLLOW a link at the name fails this way. It is noted as skipped, so it does
        // not make the reading fail.
        if (error == ELOOP) {
            problems({pathOf(name), ELOOP, true});
        } else if (error != ENOENT) {
            problems({pathOf(name), error, false});
        }
        errno = error;
        return file;
    }
    struct stat status {};
    // Asks the open descriptor, not the name, so the file checked is the file that will be read
    // even if the name is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        const int error = errno;
        problems({pathOf(name), error, false});
        errno = error;
        return UniqueFd();
    }
    if (!S_ISREG(status.st_mode)) {
        // The sink gets kNotRegular, while errno is set to the ordinary EINVAL; openCallersFile
        // has no sink and puts kNotRegular in errno itself.
        problems({pathOf(name), kNotRegular, true});
        errno = EINVAL;
        return UniqueFd();
    }
    return file;
}

bool LogFolder::exists(const std::string& name) const {
    const AsOwner owner(owner_);
    struct stat status {};
    // False also when the owner's identity could not be taken or the status failed, so it does not
    // prove that the name is free.
    return owner.active() &&
           ::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

UniqueFd openCallersFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!file) {
        return file;
    }
    if (::fstat(file.get(), &status) != 0) {
        return UniqueFd();
    }
    if (!S_ISREG(status.st_mode)) {
        errno = kNotRegular;
        return UniqueFd();
    }
    return file;
}

std::string describeError(int error) {
    if (error == kNotRegular) {
        return "not a regular file";
    }
    if (error == ELOOP) {
        return "a symbolic link";
    }
    if (error == kLostInCut) {
        return "emptied while it was read, and no segment holds what it held";
    }
    return std::strerror(error);
}

} // namespace zuda::reading
